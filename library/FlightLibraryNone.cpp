// The flight library in a build without SQLite: every call says the library is not built in.

#include "library/FlightLibrary.h"

namespace sqlite {
// An empty body completes the sqlite::Database type in this build; nothing here creates or uses
// one.
class Database {};
}  // namespace sqlite

namespace {

// The one reason every operation reports, passed through ErrorText so it carries the same label as
// other library errors.
const char kNotBuilt[] = "в этой сборке программы библиотеки полётов нет";

}  // namespace

FlightLibrary::FlightLibrary() = default;
FlightLibrary::~FlightLibrary() = default;

// Fixed at false: this build has no library, whatever the path.
bool FlightLibrary::Available() {
    return false;
}

std::string FlightLibrary::DefaultPath() {
    return std::string();
}

std::string FlightLibrary::ErrorText(const std::string& what) const {
    return "Библиотека полётов: " + what;
}

bool FlightLibrary::IsOpen() const {
    return false;
}

namespace {

// Says it in error; the caller's "nothing".
template <typename Result>
Result NotBuilt(const FlightLibrary& library, std::string* error, Result nothing) {
    // A null error is allowed; then only the returned value tells the caller that the call failed.
    if (error != nullptr) {
        *error = library.ErrorText(kNotBuilt);
    }
    return nothing;
}

}  // namespace

bool FlightLibrary::Open(const std::string& path, std::string* error) {
    // The path is kept even though opening always fails.
    m_path = path;
    return NotBuilt(*this, error, false);
}

std::optional<int64_t> FlightLibrary::Store(const TrackEntry&, const ClockOffset&, int64_t,
                                            StoreOutcome*, std::string* error) {
    // Each operation returns its empty value and leaves its out-parameters, such as the
    // StoreOutcome here, untouched.
    return NotBuilt(*this, error, std::optional<int64_t>());
}

std::optional<LibraryMarks> FlightLibrary::Find(const std::vector<TrackEntry>&,
                                                std::string* error) {
    return NotBuilt(*this, error, std::optional<LibraryMarks>());
}

std::optional<std::vector<StoredFlight>> FlightLibrary::List(std::string* error) {
    return NotBuilt(*this, error, std::optional<std::vector<StoredFlight>>());
}

bool FlightLibrary::Load(int64_t, TrackEntry*, StoredFlight*, std::string* error) {
    return NotBuilt(*this, error, false);
}

std::optional<int> FlightLibrary::Remove(const std::vector<int64_t>&, std::string* error) {
    return NotBuilt(*this, error, std::optional<int>());
}

bool FlightLibrary::SetNote(int64_t, const std::string&, std::string* error) {
    return NotBuilt(*this, error, false);
}
