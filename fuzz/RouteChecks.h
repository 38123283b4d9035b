#pragma once
// What every route reading must hold, whatever the input: the fuzz targets' one check.

#include <cstdint>
#include <cstdlib>
#include <string>

#include "fuzz/FuzzTransport.h"
#include "link/DataFormats.h"
#include "link/DeviceLink.h"
#include "marks_route/Route.h"

inline void CheckRouteReading(const std::string& input, const RouteOptions& options = {}) {
    static const bool ready = [] {
        BuildDeviceCharTable();
        return true;
    }();
    (void)ready;
    const RouteReading reading = ReadRouteText(input, options);
    if (reading.Refused()) {
        // A refusal always says why and hands back nothing else (the choice aside).
        if (!reading.points.empty() || !reading.withoutPosition.empty() ||
            !reading.sameDeviceName.empty() || !reading.Question().empty() ||
            !reading.Warning().empty()) {
            std::abort();
        }
        return;
    }
    if (!reading.choices.empty() ||
        reading.points.size() + reading.withoutPosition.size() > kMaxRoutePoints ||
        reading.NeedsConfirmation() == reading.Question().empty() ||
        (reading.sameDeviceName.empty() && reading.notes.empty()) != reading.Warning().empty()) {
        std::abort();
    }
    // Every point sent is one the device can hold: north and east, within the globe.
    for (const RoutePoint& point : reading.points) {
        const double latitude = PositionLatitude(point.position.data());
        const double longitude = PositionLongitude(point.position.data());
        if (!(latitude >= 0 && latitude <= 90.001 && longitude >= 0 && longitude <= 180.001)) {
            std::abort();
        }
    }
    FuzzTransport transport(nullptr, 0, false);
    DeviceLink link;
    link.m_transport = &transport;
    if (!link.UploadRoute(reading.points)) {
        std::abort();
    }
    // AA, the length byte, then 8 position and 4 name bytes per point.
    if (transport.Written().size() != 2 + 12 * reading.points.size()) {
        std::abort();
    }
}
