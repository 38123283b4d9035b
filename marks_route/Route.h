#pragma once
// Route import: KML (and KMZ), GPX, CUP waypoints and tasks, OziExplorer waypoints and routes.
// The format is told by the content; each format has its reader (Route*.cpp), and all of them
// give the same reading with the same checks.

#include <array>
#include <string>
#include <utility>
#include <vector>

#include "link/RoutePoint.h"
#include "marks_route/DeviceName.h"

class TiXmlNode;
class TiXmlElement;

// A Placemark, rtept, wpt or line of a file as the messages name it: its number among the
// file's entries (from 1) and its name.
struct RouteEntry {
    std::size_t number = 0;
    std::string name;
};

// One of several routes (or tasks, or lines) a file holds, for the choice.
struct RouteChoice {
    std::string name;
    std::size_t points = 0;
};

// What the reader is to take when a file holds several routes, tasks or lines.
struct RouteOptions {
    std::size_t choice = 0;  // from 1; 0: the only one (several are refused, CUP: the first task)
};

// What a route file gave. A refused file hands back nothing but the refusal and, when the
// file holds several routes, the choice; otherwise the points may be sent once the user has
// agreed to the concern, if there is one.
struct RouteReading {
    std::string refusal;                      // why nothing may be sent; empty when readable
    std::vector<RouteChoice> choices;         // several routes and no choice made: the refusal
    std::string format;                       // "KML", "KMZ", "GPX", "CUP", "OziExplorer"
    std::vector<RoutePoint> points;           // with a position, in file order
    std::vector<RouteEntry> withoutPosition;  // entries without a Point or lat/lon, not sent
    std::vector<std::pair<RouteEntry, RouteEntry>> sameDeviceName;  // pairs the device can't tell
    std::vector<std::string> notes;  // what was left out or read with care, as sentences

    bool Refused() const { return !refusal.empty(); }
    // No point to send, or entries left out for having no position: ask before sending.
    bool NeedsConfirmation() const;
    // What is wrong, as a statement ("В файле нет точек маршрута."); empty when nothing.
    std::string Concern() const;
    // The concern with its yes/no question; empty when nothing needs confirming.
    std::string Question() const;
    // The points whose device names come out equal, then the notes; empty when none.
    std::string Warning() const;
};

// Reads a route file; a path that is not a regular file is refused without being opened.
RouteReading ReadRouteFile(const std::string& path, const RouteOptions& options = {});
// The same from the file's bytes in memory.
RouteReading ReadRouteText(std::string text, const RouteOptions& options = {});

// For callers that cannot ask: false with the refusal or the concern as error.
bool LoadRouteFile(const std::string& path, std::vector<RoutePoint>& route, std::string* error);

void FindPlacemarks(const TiXmlNode* node, std::vector<const TiXmlElement*>& out);
// One Placemark; a missing or unreadable position gives eight zero bytes.
RoutePoint ReadRoutePoint(const TiXmlElement* placemark);
PackedPosition ReadPlacemarkPosition(const TiXmlElement* placemark);
