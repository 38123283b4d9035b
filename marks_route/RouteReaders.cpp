// What the route readers share: numbers, positions, the texts and the common end.

#include "marks_route/RouteReaders.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <cstring>
#include <map>
#include <system_error>

#include "link/Cp1251.h"
#include "link/KmlOutput.h"
#include "link/UserTexts.h"

namespace route_reader {

// The six bytes the C locale's isspace accepts, tested without the locale. Trimmed strips exactly
// these, so a value padded with tabs or a stray CR still reads as the same token.
bool IsBlank(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

// Everything that from_chars would read differently is refused first. The sign is stripped here
// because from_chars takes '-' but not '+'. The first-character test rules out words such as "inf"
// and "nan". Examples: "+55.5" gives 55.5 and "-.5" gives -0.5. "5e" fails because from_chars
// stops before the bare 'e', so next != end. "1e999" fails with result_out_of_range.
std::optional<double> DecimalNumber(std::string_view token) {
    if (token.empty()) {
        return std::nullopt;
    }
    bool negative = false;
    // Only one sign is removed, so "--5" or "+-5" fails the first-character test that follows.
    if (token.front() == '+' || token.front() == '-') {
        negative = token.front() == '-';
        token.remove_prefix(1);
    }
    if (token.empty() ||
        !(std::isdigit(static_cast<unsigned char>(token.front())) || token.front() == '.')) {
        return std::nullopt;
    }
    for (const char c : token) {
        if (!(std::isdigit(static_cast<unsigned char>(c)) || c == '.' || c == 'e' || c == 'E' ||
              c == '+' || c == '-')) {
            return std::nullopt;
        }
    }
    double magnitude = 0;
    const char* end = token.data() + token.size();
    const auto [next, ec] =
        std::from_chars(token.data(), end, magnitude, std::chars_format::general);
    // A partial read leaves next short of end, and an overflow sets ec. isfinite is a further
    // guard on the value.
    if (ec != std::errc() || next != end || !std::isfinite(magnitude)) {
        return std::nullopt;
    }
    return negative ? -magnitude : magnitude;
}

// strrchr finds the last colon, so "a:b:Placemark" also matches "Placemark". A name with no colon
// is compared whole.
bool LocalNameIs(const char* name, const char* local) {
    const char* colon = std::strrchr(name, ':');
    return std::strcmp(colon != nullptr ? colon + 1 : name, local) == 0;
}

std::string_view Trimmed(std::string_view text) {
    while (!text.empty() && IsBlank(text.front())) {
        text.remove_prefix(1);
    }
    while (!text.empty() && IsBlank(text.back())) {
        text.remove_suffix(1);
    }
    return text;
}

std::string AsciiLower(std::string_view text) {
    std::string out(text);
    for (char& c : out) {
        if (c >= 'A' && c <= 'Z') {
            c = static_cast<char>(c - 'A' + 'a');
        }
    }
    return out;
}

std::string Quoted(std::string_view text) {
    // Cut on a character's first byte, never inside one.
    std::size_t cut = 0;
    std::size_t characters = 0;
    // kMaxQuoted counts characters, not bytes. Each pass steps over one lead byte and then every
    // continuation byte (10xxxxxx). For a 50-letter Cyrillic value this stops at byte 80, and "…"
    // is appended.
    while (cut < text.size() && characters < kMaxQuoted) {
        ++cut;
        while (cut < text.size() && (static_cast<uint8_t>(text[cut]) & 0xC0) == 0x80) {
            ++cut;
        }
        ++characters;
    }
    // Outside text: its control characters escaped.
    std::string out = UserText::EscapeControls(text.substr(0, cut));
    if (cut < text.size()) {
        out += "…";
    }
    return "«" + out + "»";
}

std::string EntryTitle(const RouteEntry& entry) {
    std::string title = std::to_string(entry.number);
    if (!entry.name.empty()) {
        title += " " + Quoted(entry.name);
    }
    return title;
}

std::string ListOfEntries(const std::vector<RouteEntry>& entries) {
    return Listed(entries, ", ", [](const RouteEntry& entry, std::size_t) {
        return EntryTitle(entry);
    });
}

std::string OfPoints(std::size_t count) {
    // For counts ending in 1 but not 11 this gives "точки" (as in "из 21 точки"). Every other
    // count, including 11, gives "точек".
    const bool one = count % 10 == 1 && count % 100 != 11;
    return std::to_string(count) + (one ? " точки" : " точек");
}

std::string TooManyPoints(std::size_t count) {
    return "Маршрут содержит " + std::to_string(count) + " точек, а прибор принимает не более " +
           std::to_string(kMaxRoutePoints) + " точек.";
}

std::string AtLine(std::size_t line) {
    return line == 0 ? std::string() : " (строка " + std::to_string(line) + ")";
}

// The checks run in order. A negative value on either axis is reported first, naming both values.
// Then latitude above 90 is reported, then longitude above 180. A position is packed and
// hasPosition set only when all three pass. Example: longitude -1 and latitude 50 give "(долгота
// -1, широта 50) не может быть передана…".
void SetPosition(Entry& entry, double longitude, double latitude) {
    if (latitude < 0 || longitude < 0) {
        entry.problem = " (долгота " + FormatKmlNumber(longitude) + ", широта " +
                        FormatKmlNumber(latitude) +
                        ") не может быть передана: прибор хранит только северную широту и "
                        "восточную долготу";
    } else if (latitude > 90) {
        entry.problem = ": широта " + FormatKmlNumber(latitude) + " больше 90 градусов";
    } else if (longitude > 180) {
        entry.problem = ": долгота " + FormatKmlNumber(longitude) + " больше 180 градусов";
    } else {
        entry.point.position = PackPositionNearest(latitude, longitude);
        entry.hasPosition = true;
    }
}

// The problem text is shaped to follow a point's title, as Finish writes it. An empty token says
// the value is missing. Any other token is quoted, which cuts it and escapes its control
// characters.
std::optional<double> ReadValue(std::string_view token, const char* what, Entry& entry) {
    std::optional<double> value = DecimalNumber(token);
    if (!value) {
        entry.problem = token.empty() ? std::string(": не указана ") + what
                                      : std::string(": ") + what + " " + Quoted(token) +
                                            " не является десятичным числом";
    }
    return value;
}

RouteReading Refused(std::string why) {
    RouteReading reading;
    reading.refusal = std::move(why);
    return reading;
}

// The order matters. A reader's own refusal wins, and it keeps its choices and format so the
// caller can list the routes. The point count is checked next. Then the first entry with a problem
// refuses the whole file, and later entries are not looked at. An entry with number 0 is named by
// its 1-based place: the third entry becomes "Точка 3 «…»".
RouteReading Finish(Draft draft) {
    if (!draft.refusal.empty()) {
        RouteReading reading = Refused(std::move(draft.refusal));
        reading.choices = std::move(draft.choices);
        reading.format = std::move(draft.format);
        return reading;
    }
    if (draft.entries.size() > kMaxRoutePoints) {
        return Refused(TooManyPoints(draft.entries.size()));
    }
    RouteReading reading;
    reading.format = std::move(draft.format);
    reading.notes = std::move(draft.notes);
    // numbers runs parallel to reading.points and holds each kept point's message number. Entries
    // without a position are left out of points, so their indices no longer match draft.entries.
    std::vector<std::size_t> numbers;
    for (std::size_t i = 0; i < draft.entries.size(); ++i) {
        Entry& entry = draft.entries[i];
        const RouteEntry named{entry.number != 0 ? entry.number : i + 1, entry.point.name};
        if (!entry.problem.empty()) {
            return Refused("Точка " + EntryTitle(named) + entry.problem + AtLine(entry.line) +
                           ".");
        }
        if (entry.hasPosition) {
            reading.points.push_back(std::move(entry.point));
            numbers.push_back(named.number);
        } else {
            reading.withoutPosition.push_back(named);
        }
    }
    // Device names that come out equal, each later point paired with the first of its name.
    std::map<DeviceName, std::size_t> first;
    for (std::size_t i = 0; i < reading.points.size(); ++i) {
        // emplace keeps the index of the first point that has each device name. k is that first
        // index whether or not this point was inserted, so each duplicate is paired with the first
        // point, not with the previous duplicate. Example: three points whose device names are all
        // equal give the pairs (1, 2) and (1, 3).
        const auto [at, inserted] = first.emplace(DeviceNameOf(reading.points[i]), i);
        const std::size_t k = at->second;
        // The same place under the same name (a task's start that is also its finish) is
        // one point met twice.
        if (!inserted && !(reading.points[k].name == reading.points[i].name &&
                           reading.points[k].position == reading.points[i].position)) {
            reading.sameDeviceName.push_back(
                {{numbers[k], reading.points[k].name}, {numbers[i], reading.points[i].name}});
        }
    }
    return reading;
}

namespace {

// "1 точка", "3 точки", "5 точек".
std::string PointCount(std::size_t n) {
    // The full plural rule. Counts ending in 1 (but not 11) take "точка", as 1 and 21 do. Counts
    // ending in 2–4 (but not 12–14) take "точки", as 2 and 23 do. All others take "точек", as 0,
    // 5, 11, 14 and 25 do.
    const char* word = n % 10 == 1 && n % 100 != 11                               ? " точка"
                       : n % 10 >= 2 && n % 10 <= 4 && (n % 100 < 12 || n % 100 > 14) ? " точки"
                                                                                      : " точек";
    return std::to_string(n) + word;
}

}  // namespace

// A choice of 0 means none was given. A file with at most one route passes with no choice or with
// choice 1. Otherwise the choice must lie between 1 and the number of routes. With no routes and
// choice 2, the message stops at the count "0." and gives no list.
std::string ChoiceProblem(const std::vector<RouteChoice>& choices, std::size_t choice,
                          const char* what, const char* /*option*/) {
    if (choices.size() <= 1 && choice <= 1) {
        return {};
    }
    if (choice >= 1 && choice <= choices.size()) {
        return {};
    }
    const std::string list = Listed(choices, ", ", [](const RouteChoice& c, std::size_t i) {
        return EntryTitle({i + 1, c.name}) + " — " + PointCount(c.points);
    });
    if (choice == 0) {
        return "В файле несколько " + std::string(what) + " (" + std::to_string(choices.size()) +
               "), не выбран ни один: " + list + ".";
    }
    return "Выбран номер " + std::to_string(choice) + ", а " + what + " в файле " +
           std::to_string(choices.size()) + (choices.empty() ? "." : ": " + list + ".");
}

// Every entry from first to the end is renamed, so first is the index where this line's points
// begin. digits is the width of the largest number: 9 points give 1, 10 give 2, 100 give 3. The
// prefix keeps 4 − digits characters, so prefix and padded number fill four characters. With 12
// points the prefix keeps two characters, and the numbers run 01 … 12.
void NameLinePoints(std::vector<Entry>& entries, std::size_t first, const std::string& name) {
    const std::size_t count = entries.size() - first;
    const std::size_t digits = count < 10 ? 1 : count < 100 ? 2 : 3;
    const std::string base = name.empty() ? "Точка" : name;
    // The first characters of the device name, as many as leave room for the number.
    std::string prefix;
    const std::string chars = DeviceNameText(base);
    std::size_t characters = 0;
    for (std::size_t i = 0; i < chars.size(); ++i) {
        // Only a lead byte counts as a new character, and the loop breaks on that lead byte. A
        // multi-byte character is therefore taken whole or not at all.
        if ((static_cast<uint8_t>(chars[i]) & 0xC0) != 0x80 && ++characters > 4 - digits) {
            break;
        }
        prefix += chars[i];
    }
    for (std::size_t i = 0; i < count; ++i) {
        std::string number = std::to_string(i + 1);
        Entry& entry = entries[first + i];
        // The full name keeps the unpadded number, while the device name pads it to digits. Point
        // 3 of 12 becomes "<name> 3" and prefix + "03".
        entry.point.name = base + " " + number;
        number.insert(0, digits - number.size(), '0');
        entry.point.deviceName = prefix + number;
    }
}

bool TextLines::Next(std::string_view& line) {
    if (m_from >= m_text.size()) {
        return false;
    }
    // A last line without '\n' runs to the end of the text. m_from then passes size(), so the next
    // call returns false. A text ending in '\n' yields no extra empty line.
    const std::size_t end = std::min(m_text.find('\n', m_from), m_text.size());
    line = m_text.substr(m_from, end - m_from);
    m_from = end + 1;
    ++m_number;
    // One trailing CR is dropped, so CR LF lines come out like LF lines.
    if (!line.empty() && line.back() == '\r') {
        line.remove_suffix(1);
    }
    return true;
}

bool PlainText(const std::string& bytes, Draft& draft, std::string& text) {
    // The check runs on the raw bytes, before any code-page conversion.
    if (bytes.find('\0') != std::string::npos) {
        draft.refusal = "Файл маршрута " + draft.format + " не является текстом.";
        return false;
    }
    text = TextAsUtf8(bytes);
    return true;
}

std::string TextAsUtf8(std::string_view text) {
    // The byte-order mark is removed before the encoding is decided, so it never reaches the start
    // of the first line the readers see.
    if (text.substr(0, 3) == "\xEF\xBB\xBF") {
        text.remove_prefix(3);
    }
    return IsUtf8(text) ? std::string(text) : Cp1251ToUtf8(std::string(text));
}

}  // namespace route_reader
