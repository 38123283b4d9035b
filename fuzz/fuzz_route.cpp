// Route file text → route points → the bytes an upload sends (any format, told by content).

#include <cstdint>
#include <string>

#include "fuzz/RouteChecks.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    CheckRouteReading(std::string(reinterpret_cast<const char*>(data), size));
    return 0;
}
