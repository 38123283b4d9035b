#pragma once
// A route as a file: GPX (one rte), KML (a Placemark per point) or CUP (the waypoints in
// order), each read back by the route readers as the same points and device names.

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "link/KmlOutput.h"
#include "link/RoutePoint.h"

enum class RouteFileFormat { Gpx, Kml, Cup };

struct RouteFileFormatInfo {
    RouteFileFormat format;
    const char* label;      // file dialog filter
    const char* extension;  // default extension
};

extern const std::array<RouteFileFormatInfo, 3> kRouteFileFormats;
const RouteFileFormatInfo& RouteFileFormatOf(RouteFileFormat format);

// The name a point is written with: its own, or its device name when that is not made from it.
std::string RouteFileName(const RoutePoint& point);
// The whole file (UTF-8, LF line ends); title names the route.
std::string BuildRouteFile(RouteFileFormat format, const std::vector<RoutePoint>& points,
                           const std::string& title);
// Written atomically (CR LF).
bool WriteRouteFile(RouteFileFormat format, const std::string& path,
                    const std::vector<RoutePoint>& points, std::string* error = nullptr);
