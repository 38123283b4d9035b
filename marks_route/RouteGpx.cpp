// GPX routes: the route (rte), else the waypoints (wpt), else a track's points (trk). Several
// routes or tracks are refused with their names and counts unless one is chosen.

#include <tinyxml.h>

#include "marks_route/RouteReaders.h"

using namespace route_reader;

namespace {

// Collects the direct children of parent whose local name matches, in document order; deeper
// descendants are not searched, so an rtept counts only when it sits directly under its rte.
std::vector<const TiXmlElement*> Children(const TiXmlElement* parent, const char* local) {
    std::vector<const TiXmlElement*> out;
    for (const TiXmlElement* e = parent->FirstChildElement(); e != nullptr;
         e = e->NextSiblingElement()) {
        if (LocalNameIs(e->Value(), local)) {
            out.push_back(e);
        }
    }
    return out;
}

// Takes the text of the first name child, or an empty string when there is no such child or its
// first node is not text, for example a name that holds only a nested element.
std::string NameOf(const TiXmlElement* parent) {
    const std::vector<const TiXmlElement*> names = Children(parent, "name");
    const TiXmlNode* first = names.empty() ? nullptr : names.front()->FirstChild();
    return first != nullptr && first->ToText() != nullptr ? first->Value() : std::string();
}

// An rtept, wpt or trkpt: the lat and lon attributes and the name child.
Entry ReadGpxPoint(const TiXmlElement* point) {
    Entry entry;
    entry.point.name = NameOf(point);
    // A row at zero or below is kept as 0, so the entry carries no line number.
    entry.line = point->Row() > 0 ? static_cast<std::size_t>(point->Row()) : 0;
    const char* lat = point->Attribute("lat");
    const char* lon = point->Attribute("lon");
    // A point missing either attribute is returned with its name and line, and no position is set
    // here.
    if (lat == nullptr || lon == nullptr) {
        return entry;
    }
    const std::optional<double> latitude = ReadValue(Trimmed(lat), "широта", entry);
    // Longitude is read only after latitude parses, so a bad latitude leaves the longitude unread.
    const std::optional<double> longitude =
        latitude ? ReadValue(Trimmed(lon), "долгота", entry) : std::nullopt;
    if (latitude && longitude) {
        // SetPosition takes longitude first, the reverse of the order the attributes are read
        // above.
        SetPosition(entry, *longitude, *latitude);
    }
    return entry;
}

// The points of a track: every segment's, in order.
std::vector<const TiXmlElement*> TrackPoints(const TiXmlElement* track) {
    std::vector<const TiXmlElement*> out;
    for (const TiXmlElement* segment : Children(track, "trkseg")) {
        for (const TiXmlElement* point : Children(segment, "trkpt")) {
            out.push_back(point);
        }
    }
    return out;
}

// Builds "what (count)". For example, Counted(3, "Треки") gives "Треки (3)".
std::string Counted(std::size_t count, const char* what) {
    return std::string(what) + " (" + std::to_string(count) + ")";
}

}  // namespace

namespace route_reader {

Draft ReadGpxDocument(const TiXmlElement* root, const RouteOptions& options) {
    Draft draft;
    draft.format = "GPX";
    // Routes and tracks without points are none.
    std::vector<std::pair<std::string, std::vector<const TiXmlElement*>>> routes;
    // Only rte elements with at least one rtept enter the list, so an empty route is not offered
    // as a choice and does not take priority over the waypoints.
    for (const TiXmlElement* route : Children(root, "rte")) {
        std::vector<const TiXmlElement*> points = Children(route, "rtept");
        if (!points.empty()) {
            routes.emplace_back(NameOf(route), std::move(points));
        }
    }
    const std::vector<const TiXmlElement*> waypoints = Children(root, "wpt");
    std::vector<std::pair<std::string, std::vector<const TiXmlElement*>>> tracks;
    for (const TiXmlElement* track : Children(root, "trk")) {
        std::vector<const TiXmlElement*> points = TrackPoints(track);
        if (!points.empty()) {
            tracks.emplace_back(NameOf(track), std::move(points));
        }
    }

    const bool fromRoutes = !routes.empty();
    // Routes come first, then waypoints, then tracks: tracks are used only when there is no usable
    // route and no wpt at all.
    const bool fromTracks = !fromRoutes && waypoints.empty() && !tracks.empty();
    std::vector<const TiXmlElement*> elements = waypoints;
    std::string lineName;
    if (fromRoutes || fromTracks) {
        const auto& lines = fromRoutes ? routes : tracks;
        for (const auto& line : lines) {
            draft.choices.push_back({line.first, line.second.size()});
        }
        // On refusal, choices stay filled, so the returned draft still lists each line's name and
        // point count.
        draft.refusal = ChoiceProblem(draft.choices, options.choice,
                                      fromRoutes ? "маршрутов" : "треков", "--route");
        if (!draft.refusal.empty()) {
            return draft;
        }
        draft.choices.clear();
        // This line is reached only when ChoiceProblem returned no refusal. Choice 0 takes the
        // first line, and choice 2 takes lines[1].
        const std::size_t chosen = options.choice == 0 ? 0 : options.choice - 1;
        elements = lines[chosen].second;
        lineName = lines[chosen].first;
    }
    // The count is checked before any point is parsed, so an oversized selection is refused
    // without being read.
    if (elements.size() > kMaxRoutePoints) {
        draft.refusal = TooManyPoints(elements.size());
        return draft;
    }
    for (const TiXmlElement* element : elements) {
        draft.entries.push_back(ReadGpxPoint(element));
    }
    if (fromTracks) {
        // Only track points are named after their line; route points and waypoints keep the names
        // read from their own name children.
        NameLinePoints(draft.entries, 0, lineName);
    }
    if (fromRoutes && !waypoints.empty()) {
        draft.notes.push_back(Counted(waypoints.size(), "Путевые точки") +
                              " не переданы: передаётся маршрут.");
    }
    // Tracks get a note unless they were the source; the note says whether the route or the
    // waypoints went instead.
    if (!fromTracks && !tracks.empty()) {
        draft.notes.push_back(Counted(tracks.size(), "Треки") + " не переданы: передаются " +
                              (fromRoutes ? "маршрут." : "путевые точки."));
    }
    return draft;
}

}  // namespace route_reader
