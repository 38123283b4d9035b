// KML routes: Placemark points (also inside a MultiGeometry), or, in a document without them,
// the coordinates of a line (LineString, gx:Track). Elements are matched without their
// namespace prefix ("kml:Placemark").

#include <tinyxml.h>

#include <cstring>

#include "marks_route/RouteReaders.h"

using namespace route_reader;

namespace {

// Characters that may belong to a number's text; a run of them is read as one value.
bool IsNumberChar(char c) {
    // Letters are accepted too, so a run like "1e5" or "abc" becomes one token, and ReadValue
    // decides whether it is a number.
    return std::isalnum(static_cast<unsigned char>(c)) || c == '.' || c == '+' || c == '-';
}

void SkipBlanks(const char*& p, const char* end) {
    while (p < end && IsBlank(*p)) {
        ++p;
    }
}

// The next value of a coordinates text: a run of number characters after blanks.
std::string_view NextToken(const char*& p, const char* end) {
    // Returns an empty view when no number character follows the blanks; p then rests on that
    // character.
    SkipBlanks(p, end);
    const char* start = p;
    while (p < end && IsNumberChar(*p)) {
        ++p;
    }
    return {start, static_cast<std::size_t>(p - start)};
}

// One "longitude,latitude[,altitude]" tuple from p; p is left after it. A tuple of any other
// count (decimal commas: "37,6,55,7") is refused, not read in part.
void ReadTuple(const char*& p, const char* end, Entry& entry) {
    SkipBlanks(p, end);
    const char* tuple = p;
    // p is captured by reference, so the quoted text runs from the tuple's start to the first
    // blank after wherever p stands when the refusal is made.
    const auto refused = [&entry, &p, end, tuple] {
        const char* stop = p;
        while (stop < end && !IsBlank(*stop)) {
            ++stop;
        }
        entry.problem = ": координаты " +
                        Quoted({tuple, static_cast<std::size_t>(stop - tuple)}) +
                        " — нужно два или три числа через запятую (долгота, широта, высота) "
                        "с десятичной точкой";
    };
    // Example: "37,6,55,7" reads longitude 37 and latitude 6, takes 55 as the altitude, and then
    // meets ",7" at the fourth-number check, quoting the whole "37,6,55,7".
    const std::optional<double> longitude = ReadValue(NextToken(p, end), "долгота", entry);
    if (!longitude) {
        return;
    }
    SkipBlanks(p, end);
    if (p == end) {
        entry.problem = ": не указана широта";
        return;
    }
    // Example: in "37 55", p rests on '5' after the blanks, which triggers this message instead of
    // a latitude of "5".
    if (IsNumberChar(*p)) {
        // Blanks alone do not separate longitude from latitude; taking the next character as
        // the separator would cut the latitude.
        entry.problem = ": долгота и широта не разделены запятой";
        return;
    }
    // Any single non-number character is skipped here as the separator, not only a comma.
    ++p;  // the separator, normally a comma
    const std::optional<double> latitude = ReadValue(NextToken(p, end), "широта", entry);
    if (!latitude) {
        return;
    }
    const char* after = p;
    SkipBlanks(after, end);
    // Blanks may come before the altitude's comma; without that comma, p stays right after the
    // latitude and the altitude is absent.
    if (after < end && *after == ',') {  // the altitude, not sent
        p = after + 1;
        if (!DecimalNumber(NextToken(p, end))) {
            refused();
            return;
        }
    }
    // After an altitude, one more comma means a fourth value, and the tuple is refused as a whole.
    if (p < end && *p == ',') {  // a fourth number
        refused();
        return;
    }
    SetPosition(entry, *longitude, *latitude);
}

// Returns the first direct child with a matching local name, or null.
const TiXmlElement* Child(const TiXmlNode* parent, const char* local) {
    for (const TiXmlElement* e = parent->FirstChildElement(); e != nullptr;
         e = e->NextSiblingElement()) {
        if (LocalNameIs(e->Value(), local)) {
            return e;
        }
    }
    return nullptr;
}

// Returns the text of the named child's first node when that node is text, otherwise an empty
// string.
std::string ElementText(const TiXmlElement* parent, const char* child) {
    const TiXmlElement* node = Child(parent, child);
    const TiXmlNode* first = node != nullptr ? node->FirstChild() : nullptr;
    return first != nullptr && first->ToText() != nullptr ? first->Value() : std::string();
}

// An element without text gives "" so that the strlen and pointer arithmetic in the callers always
// have a string.
const char* TextOf(const TiXmlElement* element) {
    const char* text = element->GetText();
    return text != nullptr ? text : "";
}

std::size_t RowOf(const TiXmlNode* node) {
    return node->Row() > 0 ? static_cast<std::size_t>(node->Row()) : 0;
}

// A Point's first tuple.
Entry ReadPoint(const TiXmlElement* point, const std::string& name) {
    Entry entry;
    entry.point.name = name;
    // Only the first tuple of coordinates is read; any text after it is ignored.
    if (const TiXmlElement* coordinates = Child(point, "coordinates")) {
        entry.line = RowOf(coordinates);
        const char* text = TextOf(coordinates);
        const char* p = text;
        ReadTuple(p, text + std::strlen(text), entry);
    }
    return entry;
}

// The geometries of a placemark: its direct Point (the first), the Points of its
// MultiGeometry, and its lines.
struct Geometries {
    std::vector<const TiXmlElement*> points;
    std::vector<const TiXmlElement*> lines;  // LineString or gx:Track
};

// Outside a MultiGeometry only the first Point is taken, and only while nothing has been collected
// yet. Inside a MultiGeometry every Point is taken. Lines are gathered at every level. Nesting
// deeper than eight MultiGeometry levels is ignored.
void CollectGeometries(const TiXmlElement* parent, bool multi, Geometries& out, int depth) {
    for (const TiXmlElement* e = parent->FirstChildElement(); e != nullptr;
         e = e->NextSiblingElement()) {
        const char* name = e->Value();
        if (LocalNameIs(name, "Point")) {
            if (multi || out.points.empty()) {
                out.points.push_back(e);
            }
        } else if (LocalNameIs(name, "LineString") || LocalNameIs(name, "Track")) {
            out.lines.push_back(e);
        } else if (LocalNameIs(name, "MultiGeometry") && depth < 8) {
            CollectGeometries(e, true, out, depth + 1);
        }
    }
}

// The points of a line, each numbered as the line's point.
std::vector<Entry> LinePoints(const TiXmlElement* line) {
    std::vector<Entry> entries;
    // The local name "Track" matches gx:Track. Its points are gx:coord children rather than a
    // coordinates text.
    if (LocalNameIs(line->Value(), "Track")) {
        // gx:coord: "longitude latitude altitude", blank-separated.
        for (const TiXmlElement* e = line->FirstChildElement(); e != nullptr;
             e = e->NextSiblingElement()) {
            // At most kMaxRoutePoints + 1 coords are read, one more than the limit, which is
            // enough for the caller to refuse the line. Further coords are skipped.
            if (!LocalNameIs(e->Value(), "coord") || entries.size() > kMaxRoutePoints) {
                continue;
            }
            Entry entry;
            entry.line = RowOf(e);
            const char* text = TextOf(e);
            const char* end = text + std::strlen(text);
            const char* p = text;
            const std::optional<double> longitude =
                ReadValue(NextToken(p, end), "долгота", entry);
            // The third number, the altitude, is not read. A coord whose values fail still adds an
            // entry, without a position.
            const std::optional<double> latitude =
                longitude ? ReadValue(NextToken(p, end), "широта", entry) : std::nullopt;
            if (latitude) {
                SetPosition(entry, *longitude, *latitude);
            }
            entries.push_back(std::move(entry));
        }
        return entries;
    }
    const TiXmlElement* coordinates = Child(line, "coordinates");
    if (coordinates == nullptr) {
        return entries;
    }
    const char* text = TextOf(coordinates);
    const char* end = text + std::strlen(text);
    const char* p = text;
    SkipBlanks(p, end);
    // One more than the device takes is enough to refuse the line.
    while (p < end && entries.size() <= kMaxRoutePoints) {
        Entry entry;
        entry.line = RowOf(coordinates);
        const char* before = p;
        ReadTuple(p, end, entry);
        // A tuple must be followed by a blank or the end of the text. In "1,2;3,4", the ';' after
        // the latitude stops the line here.
        if (entry.problem.empty() && p < end && !IsBlank(*p)) {
            entry.problem = ": кортежи координат не разделены пробелом";
        }
        entries.push_back(std::move(entry));
        // Reading stops at the first bad tuple, so a line's entries end with the one that carries
        // the problem. The check p == before ends the loop if a tuple consumed nothing.
        if (!entries.back().problem.empty() || p == before) {
            break;
        }
        SkipBlanks(p, end);
    }
    return entries;
}

}  // namespace

// Placemarks nested inside a Placemark are collected as well, after their parent.
void FindPlacemarks(const TiXmlNode* node, std::vector<const TiXmlElement*>& out) {
    if (node == nullptr) {
        return;
    }
    // Depth-first, parents before children, without recursion.
    const TiXmlNode* current = node->FirstChild();
    while (current != nullptr) {
        const TiXmlElement* element = current->ToElement();
        if (element != nullptr && LocalNameIs(element->Value(), "Placemark")) {
            out.push_back(element);
        }
        if (const TiXmlNode* child = current->FirstChild()) {
            current = child;
            continue;
        }
        // Climbs to the nearest ancestor that has a next sibling. Reaching node itself means the
        // whole subtree has been walked.
        while (current != node && current->NextSibling() == nullptr) {
            current = current->Parent();
        }
        if (current == node) {
            break;
        }
        current = current->NextSibling();
    }
}

// Only a direct Point child is used, not one inside a MultiGeometry. The name comes from the
// placemark itself.
RoutePoint ReadRoutePoint(const TiXmlElement* placemark) {
    const TiXmlElement* point = Child(placemark, "Point");
    Entry entry = point != nullptr ? ReadPoint(point, {}) : Entry{};
    entry.point.name = ElementText(placemark, "name");
    // A position is kept only when it was set and no problem was recorded; otherwise the point
    // goes out with an empty position.
    if (!entry.hasPosition || !entry.problem.empty()) {
        entry.point.position = {};
    }
    return entry.point;
}

PackedPosition ReadPlacemarkPosition(const TiXmlElement* placemark) {
    return ReadRoutePoint(placemark).position;
}

namespace route_reader {

Draft ReadKmlDocument(const TiXmlDocument& document, const RouteOptions& options) {
    Draft draft;
    draft.format = "KML";
    std::vector<const TiXmlElement*> placemarks;
    FindPlacemarks(&document, placemarks);
    // The placemark count alone can exceed the limit, so such a file is refused before any
    // geometry is read.
    if (placemarks.size() > kMaxRoutePoints) {
        draft.refusal = TooManyPoints(placemarks.size());
        return draft;
    }
    std::vector<Geometries> geometries(placemarks.size());
    bool anyPoint = false;
    bool anyLine = false;
    for (std::size_t i = 0; i < placemarks.size(); ++i) {
        CollectGeometries(placemarks[i], false, geometries[i], 0);
        anyPoint = anyPoint || !geometries[i].points.empty();
        for (const TiXmlElement* line : geometries[i].lines) {
            // A line counts only when LinePoints yields at least one entry. The points are read
            // here just to check, and read again for the chosen line in the lines branch below.
            anyLine = anyLine || !LinePoints(line).empty();
        }
    }

    // Any Point in the file, or no usable line at all, selects the placemark route. Lines are read
    // in place of points only when no placemark has a Point.
    if (anyPoint || !anyLine) {
        // The placemarks' points, as many as they have; lines are left out, said in a note.
        std::vector<RouteEntry> leftOut;
        for (std::size_t i = 0; i < placemarks.size(); ++i) {
            const std::string name = ElementText(placemarks[i], "name");
            const Geometries& g = geometries[i];
            // A placemark with lines but no Point is listed by its 1-based number and name in the
            // note, not as an entry.
            if (g.points.empty() && !g.lines.empty()) {
                leftOut.push_back({i + 1, name});
                continue;
            }
            // A placemark with no geometry still becomes an entry, with its name, number and row
            // but no position.
            if (g.points.empty()) {
                Entry entry;
                entry.point.name = name;
                entry.number = i + 1;
                entry.line = RowOf(placemarks[i]);
                draft.entries.push_back(std::move(entry));
                continue;
            }
            const std::size_t first = draft.entries.size();
            for (const TiXmlElement* point : g.points) {
                draft.entries.push_back(ReadPoint(point, name));
                // Every Point of one placemark shares that placemark's 1-based number.
                draft.entries.back().number = i + 1;
                // A MultiGeometry can hold many Points, so the limit is checked after each push,
                // not only against the placemark count.
                if (draft.entries.size() > kMaxRoutePoints) {
                    draft.refusal = TooManyPoints(draft.entries.size());
                    return draft;
                }
            }
            // Only a placemark with several Points has them named after its line; a single Point
            // keeps the placemark's name.
            if (g.points.size() > 1) {
                NameLinePoints(draft.entries, first, name);
            }
        }
        if (!leftOut.empty()) {
            draft.notes.push_back("Линии " + ListOfEntries(leftOut) +
                                  " не переданы: в файле есть точки, маршрут составлен из них.");
        }
        return draft;
    }

    // Only lines: the points of one of them.
    std::vector<std::pair<const TiXmlElement*, std::string>> lines;
    for (std::size_t i = 0; i < placemarks.size(); ++i) {
        for (const TiXmlElement* line : geometries[i].lines) {
            // A placemark with several lines gives several choices, each under the placemark's
            // name. Lines with no points are listed too, with a count of 0.
            lines.emplace_back(line, ElementText(placemarks[i], "name"));
        }
    }
    std::vector<std::vector<Entry>> points;
    for (const auto& line : lines) {
        points.push_back(LinePoints(line.first));
        draft.choices.push_back({line.second, points.back().size()});
    }
    draft.refusal = ChoiceProblem(draft.choices, options.choice, "линий", "--route");
    if (!draft.refusal.empty()) {
        return draft;
    }
    draft.choices.clear();
    // This line is reached only when ChoiceProblem returned no refusal. Choice 0 takes the first
    // line, and choice 3 takes lines[2].
    const std::size_t chosen = options.choice == 0 ? 0 : options.choice - 1;
    draft.entries = std::move(points[chosen]);
    NameLinePoints(draft.entries, 0, lines[chosen].second);
    return draft;
}

}  // namespace route_reader
