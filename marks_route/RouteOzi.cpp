// OziExplorer waypoint (.wpt) and route (.rte) files: four header lines (the second names the
// datum), then one line per waypoint ("number,name,lat,lon,…") or per route ("R,…") and route
// point ("W,route,number,file number,name,lat,lon,…"), in a Windows code page or UTF-8.

#include <algorithm>

#include "marks_route/RouteReaders.h"

using namespace route_reader;

namespace {

constexpr std::size_t kHeaderLines = 4;
constexpr std::size_t kMaxFields = 64;
constexpr std::size_t kMaxRoutes = 1000;  // of a route file: more is no file of routes to choose from

// The fields of a line, blanks around them trimmed; at most kMaxFields (the rest is not used).
std::vector<std::string_view> Fields(std::string_view line) {
    std::vector<std::string_view> out;
    while (out.size() < kMaxFields) {
        const std::size_t comma = line.find(',');
        out.push_back(Trimmed(line.substr(0, comma)));
        if (comma == std::string_view::npos) {
            break;
        }
        line.remove_prefix(comma + 1);
    }
    return out;
}

Entry ReadPoint(const std::vector<std::string_view>& fields, std::size_t nameField,
                std::size_t line) {
    Entry entry;
    entry.line = line;
    const auto field = [&](std::size_t i) {
        return i < fields.size() ? fields[i] : std::string_view();
    };
    entry.point.name = std::string(field(nameField));
    const std::optional<double> latitude = ReadValue(field(nameField + 1), "широта", entry);
    const std::optional<double> longitude =
        latitude ? ReadValue(field(nameField + 2), "долгота", entry) : std::nullopt;
    if (latitude && longitude) {
        SetPosition(entry, *longitude, *latitude);
    }
    return entry;
}

// A route as read: its first points (one more than the device takes, to refuse it) and how
// many it has.
struct Route {
    std::string name;
    std::vector<Entry> points;
    std::size_t count = 0;
};

}  // namespace

namespace route_reader {

Draft ReadOziRoute(const std::string& bytes, const RouteOptions& options) {
    Draft draft;
    draft.format = "OziExplorer";
    std::string text;
    if (!PlainText(bytes, draft, text)) {
        return draft;
    }
    bool routeFile = false;
    std::string datum;
    std::vector<Entry> waypoints;
    std::size_t waypointCount = 0;
    std::vector<Route> routes;
    TextLines lines(text);
    for (std::string_view line; lines.Next(line);) {
        const std::size_t number = lines.Number();
        if (number == 1) {
            routeFile = line.find("Route File") != std::string_view::npos;
            continue;
        }
        if (number == 2) {
            datum = std::string(Trimmed(line));
            continue;
        }
        if (number <= kHeaderLines || Trimmed(line).empty()) {
            continue;
        }
        const std::vector<std::string_view> fields = Fields(line);
        if (!routeFile) {
            // Only so many are kept as the device takes; the rest are counted.
            if (++waypointCount <= kMaxRoutePoints) {
                waypoints.push_back(ReadPoint(fields, 1, number));
            }
            continue;
        }
        if (fields[0] == "R") {
            if (routes.size() == kMaxRoutes) {
                draft.refusal = "Файл OziExplorer, строка " + std::to_string(number) +
                                ": больше " + std::to_string(kMaxRoutes) + " маршрутов.";
                return draft;
            }
            routes.push_back({fields.size() > 2 ? std::string(fields[2]) : std::string(), {}, 0});
        } else if (fields[0] == "W") {
            if (routes.empty()) {
                routes.push_back({});
            }
            Route& route = routes.back();
            if (++route.count <= kMaxRoutePoints) {
                route.points.push_back(ReadPoint(fields, 4, number));
            }
        } else {
            draft.refusal = "Файл OziExplorer, строка " + std::to_string(number) +
                            ": строка не начинается с R или W.";
            return draft;
        }
    }
    if (lines.Number() < kHeaderLines) {
        draft.refusal = "Файл OziExplorer обрывается на строке " + std::to_string(lines.Number()) +
                        ": нет заголовка из " + std::to_string(kHeaderLines) + " строк.";
        return draft;
    }

    if (routeFile) {
        routes.erase(std::remove_if(routes.begin(), routes.end(),
                                    [](const Route& r) { return r.count == 0; }),
                     routes.end());
        for (const Route& route : routes) {
            draft.choices.push_back({route.name, route.count});
        }
        draft.refusal = ChoiceProblem(draft.choices, options.choice, "маршрутов", "--route");
        if (!draft.refusal.empty()) {
            return draft;
        }
        draft.choices.clear();
        if (!routes.empty()) {
            Route& chosen = routes[options.choice == 0 ? 0 : options.choice - 1];
            if (chosen.count > kMaxRoutePoints) {
                draft.refusal = TooManyPoints(chosen.count);
                return draft;
            }
            draft.entries = std::move(chosen.points);
        }
    } else {
        if (waypointCount > kMaxRoutePoints) {
            draft.refusal = TooManyPoints(waypointCount);
            return draft;
        }
        draft.entries = std::move(waypoints);
    }
    const std::string lowered = AsciiLower(datum);
    if (lowered != "wgs 84" && lowered != "wgs84") {
        draft.notes.push_back("Координаты файла в датуме " + Quoted(datum) +
                              " взяты как WGS 84, без пересчёта.");
    }
    return draft;
}

}  // namespace route_reader
