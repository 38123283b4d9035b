#pragma once
// One point of a route to upload.

#include <string>

#include "link/DataFormats.h"

struct RoutePoint {
    PackedPosition position{};
    std::string name;        // UTF-8
    std::string deviceName;  // UTF-8; when not empty, the device name is made from it
};

inline constexpr std::size_t kMaxRoutePoints = 255;
