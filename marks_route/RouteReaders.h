#pragma once
// What the route readers share: one entry as read, the checks of a position, the texts of
// the messages, and the common end of every reader. Only the readers include this.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "marks_route/Route.h"

class TiXmlDocument;

namespace route_reader {

// Route files are read whole; the XML parser's bounds are set for this size (RouteXml.cpp).
constexpr std::size_t kMaxRouteFileBytes = 8u << 20;
constexpr std::size_t kMaxListed = 10;  // entries named in one message
constexpr std::size_t kMaxQuoted = 40;  // characters of a bad value quoted in a message

bool IsBlank(char c);
// A whole token as a finite decimal number: sign, digits with an optional point, optional
// exponent. Words such as "inf" and "nan", hexadecimal and numbers beyond range are refused.
std::optional<double> DecimalNumber(std::string_view token);
std::string_view Trimmed(std::string_view text);
// ASCII letters in lower case, other bytes as they are.
std::string AsciiLower(std::string_view text);
// «text», cut after kMaxQuoted characters.
std::string Quoted(std::string_view text);
std::string EntryTitle(const RouteEntry& entry);
// The first kMaxListed items, each as title(item, index), joined by separator, then
// " и ещё N" for the rest.
template <typename Item, typename Title>
std::string Listed(const std::vector<Item>& items, const char* separator, Title title) {
    std::string out;
    for (std::size_t i = 0; i < items.size() && i < kMaxListed; ++i) {
        out += (i > 0 ? separator : "") + title(items[i], i);
    }
    if (items.size() > kMaxListed) {
        out += " и ещё " + std::to_string(items.size() - kMaxListed);
    }
    return out;
}
// "1 «Старт», 4 и ещё 3".
std::string ListOfEntries(const std::vector<RouteEntry>& entries);
// "из 1 точки", "из 5 точек".
std::string OfPoints(std::size_t count);
std::string TooManyPoints(std::size_t count);
// " (строка 7)" — where a message's thing stands; empty for no line.
std::string AtLine(std::size_t line);

// One entry read once: its point, or that it has no position, or why it cannot be sent.
struct Entry {
    RoutePoint point;
    bool hasPosition = false;
    std::size_t number = 0;  // as messages name it; 0: its place among the entries
    std::size_t line = 0;    // of the position in the file; 0 when unknown
    std::string problem;   // follows the point's title: ": долгота «nan» не является …"
};

// Checks a read position against what the device can hold, and packs it.
void SetPosition(Entry& entry, double longitude, double latitude);
// A number of the entry's position; sets the problem and gives nothing when it is none.
std::optional<double> ReadValue(std::string_view token, const char* what, Entry& entry);

// What one reader made of a file, before the common checks.
struct Draft {
    std::string format;
    std::string refusal;
    std::vector<RouteChoice> choices;  // with the refusal: the routes to choose from
    std::vector<Entry> entries;        // in file order, numbered from 1
    std::vector<std::string> notes;
};

RouteReading Refused(std::string why);
// The common end: the first entry's problem refuses the file (naming it and its line), too
// many points refuse it, same device names are found.
RouteReading Finish(Draft draft);
// Several routes and none chosen, or a choice beyond them: refused with their names and
// counts. what: "маршрутов", "заданий", "линий"; option: "--route"; empty when chosen fits.
std::string ChoiceProblem(const std::vector<RouteChoice>& choices, std::size_t choice,
                          const char* what, const char* option);
// Names for the points of a line (a path or a track): the line's name and the number, with
// device names that differ: a short prefix of the name and the number ("Пут01").
void NameLinePoints(std::vector<Entry>& entries, std::size_t first, const std::string& name);

// An element's name without its namespace prefix is local ("kml:Placemark", "Placemark").
bool LocalNameIs(const char* name, const char* local);

// The readers (one file each); text is the whole file, as given.
Draft ReadXmlRoute(std::string text, const RouteOptions& options);  // KML or GPX
Draft ReadKmlDocument(const TiXmlDocument& document, const RouteOptions& options);
Draft ReadGpxDocument(const TiXmlElement* root, const RouteOptions& options);
Draft ReadKmzRoute(const std::string& bytes, const RouteOptions& options);
Draft ReadCupRoute(const std::string& text, const RouteOptions& options);
Draft ReadOziRoute(const std::string& text, const RouteOptions& options);

// The lines of a text, numbered from 1, without their line ends (LF or CR LF).
class TextLines {
public:
    explicit TextLines(std::string_view text) : m_text(text) {}
    // The next line; false after the last.
    bool Next(std::string_view& line);
    std::size_t Number() const { return m_number; }

private:
    std::string_view m_text;
    std::size_t m_from = 0;
    std::size_t m_number = 0;
};

// A text file's content as UTF-8 (TextAsUtf8); false with the refusal in draft when it holds a
// zero byte, which no text of these formats has.
bool PlainText(const std::string& bytes, Draft& draft, std::string& text);

// Text of a file in a Windows code page or UTF-8: UTF-8 when it is valid UTF-8, else
// Windows-1251; a leading byte-order mark is dropped.
std::string TextAsUtf8(std::string_view text);

}  // namespace route_reader
