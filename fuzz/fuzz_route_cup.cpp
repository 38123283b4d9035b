// CUP waypoints and tasks: the input after a header, the first byte choosing the task.

#include <cstdint>
#include <string>

#include "fuzz/RouteChecks.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) {
        return 0;
    }
    CheckRouteReading("name,code,country,lat,lon,elev,style\n" +
                          std::string(reinterpret_cast<const char*>(data) + 1, size - 1),
                      RouteOptions{data[0] % 4u});
    return 0;
}
