// KMZ: any bytes after the zip signature; the archive's directory, entry and inflate.

#include <cstdint>
#include <string>

#include "fuzz/RouteChecks.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    CheckRouteReading(std::string("PK\x03\x04", 4) +
                      std::string(reinterpret_cast<const char*>(data), size));
    return 0;
}
