// OziExplorer waypoints or routes: the first byte chooses the file kind and the route.

#include <cstdint>
#include <string>

#include "fuzz/RouteChecks.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) {
        return 0;
    }
    const std::string head = (data[0] & 1) != 0
                                 ? "OziExplorer Route File Version 1.0\nWGS 84\nReserved 1\n"
                                 : "OziExplorer Waypoint File Version 1.1\nWGS 84\nReserved 2\n";
    CheckRouteReading(head + std::string(reinterpret_cast<const char*>(data) + 1, size - 1),
                      RouteOptions{(data[0] >> 1) % 4u});
    return 0;
}
