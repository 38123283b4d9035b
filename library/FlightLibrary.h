#pragma once
// The flight library: every downloaded track kept in one SQLite file per user, as received
// (table record, point records, checksum verdict), with listing columns derived here and a note.
// A flight is known by its 12-byte table record.

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "link/TrackEntry.h"
#include "tracks/TrackTimeline.h"

namespace sqlite {
class Database;
}

// One stored flight without its points: what the logbook lists.
struct StoredFlight {
    int64_t id = 0;
    TrackTableRecord::Bytes record{};
    bool checksumOk = false;
    int64_t downloadedAt = 0;      // seconds since 1970 UTC
    int utcOffsetSeconds = 0;      // device clock - UTC when it was downloaded
    std::optional<int64_t> startUtc;  // none for a track without a valid start
    uint32_t durationSeconds = 0;  // points × interval, as the table shows it
    uint32_t points = 0;           // point records stored
    std::optional<int> topAltitude;     // metres; none without points
    std::optional<double> topClimb;     // m/s
    double distanceMetres = 0;     // along the ground, between placeable points
    std::string note;

    // The table record as a track without points (dates, interval, point count).
    TrackEntry Head() const;
};

// What storing a flight did.
enum class StoreOutcome {
    Added,     // it was not there
    Replaced,  // a copy with a wrong checksum was there; this one matched
    Kept,      // it was there already (matched, or neither copy matched); nothing changed
};

// A row of a device's table as the library keeps it.
struct LibraryCopy {
    int64_t id = 0;
    bool checksumOk = false;  // the stored copy's checksum matched
    bool operator==(const LibraryCopy&) const = default;
};
// For each row of a device's table: its stored copy, none when the flight is not there.
using LibraryMarks = std::vector<std::optional<LibraryCopy>>;

// Whether a row's flight is safely kept: stored with a matching checksum. A flight kept only
// with a wrong checksum is not: "new" downloads it again (a matching copy then replaces it)
// and clearing the memory counts it among the tracks not in the library.
bool SafelyStored(const std::optional<LibraryCopy>& copy);
// Said beside the mark of a row whose stored copy is not safely kept.
inline constexpr char kDamagedCopyMark[] = "контрольная сумма не совпала";
// Follows the count of a device's tracks not in the library when some more are kept there only
// with a wrong checksum: ", ещё 1 — там только с несовпавшей контрольной суммой"; "" for none.
std::string DamagedCopiesClause(std::size_t damaged);

// The columns the core derives from a track for listing.
StoredFlight DeriveFlightColumns(const TrackEntry& track, const ClockOffset& offset);

class FlightLibrary {
public:
    // The schema this program writes (PRAGMA user_version).
    static constexpr int kSchemaVersion = 3;

    FlightLibrary();
    ~FlightLibrary();
    FlightLibrary(const FlightLibrary&) = delete;
    FlightLibrary& operator=(const FlightLibrary&) = delete;

    // Whether this build has the library at all.
    static bool Available();
    // PELNORA_LIBRARY when set, else $XDG_DATA_HOME/Velmarin/Pelnora/library.sqlite
    // (~/.local/share when unset; %LOCALAPPDATA%\Velmarin\Pelnora on Windows).
    static std::string DefaultPath();

    // Opens path, making it (and its folder) when missing, bringing an older schema up to date.
    // A file that is not a library, or of a newer schema, is refused and left as it is.
    // On failure error says why, naming the file.
    bool Open(const std::string& path, std::string* error);
    bool IsOpen() const;
    const std::string& Path() const { return m_path; }

    // Stores track in one transaction. A copy already there is replaced only when it was kept
    // with a wrong checksum and this one matched. Returns the flight's id, or none with error.
    std::optional<int64_t> Store(const TrackEntry& track, const ClockOffset& offset,
                                 int64_t downloadedAt, StoreOutcome* outcome,
                                 std::string* error);
    // The stored copy of each row of a device's table (empty table records included); none on
    // error.
    std::optional<LibraryMarks> Find(const std::vector<TrackEntry>& table, std::string* error);
    // Every flight, in start order (then id), without points.
    std::optional<std::vector<StoredFlight>> List(std::string* error);
    // One flight with its points as received; false when there is no such id, or on error.
    bool Load(int64_t id, TrackEntry* track, StoredFlight* flight, std::string* error);
    // Removes the flights (ids not there are ignored); the number removed, or none on error.
    std::optional<int> Remove(const std::vector<int64_t>& ids, std::string* error);
    // false when there is no such flight or on error (error empty when it is not there).
    bool SetNote(int64_t id, const std::string& note, std::string* error);

    // "Библиотека полётов <path>: <what>".
    std::string ErrorText(const std::string& what) const;

private:
    bool Migrate(int from, std::string* error);
    std::string DatabaseError() const;

    std::string m_path;
    std::unique_ptr<sqlite::Database> m_db;
};

// The logbook's columns (window and command line): id, date and start by the device's clock,
// duration, points, top altitude, distance in km, checksum state, note.
inline constexpr std::size_t kFlightColumnCount = 9;
extern const std::array<const char*, kFlightColumnCount> kFlightColumnTitles;
std::array<std::string, kFlightColumnCount> FlightRowTexts(const StoredFlight& flight);
// "Полётов: 12, время в полёте: 14:05" (hours:minutes).
std::string FlightTotalsText(std::size_t flights, uint64_t seconds);

// The library's ids on the command line and in the window: positive whole numbers.
std::optional<int64_t> ParseFlightId(const std::string& text);
