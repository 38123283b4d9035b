// The route upload (0xAA): command, length byte, then position and name of each point.

#include <algorithm>
#include <array>
#include <cstdint>
#include <cerrno>

#include "link/CommandByte.h"
#include "link/DeviceException.h"
#include "link/DeviceLink.h"
#include "link/SerialSpeed.h"
#include "marks_route/Route.h"

bool DeviceLink::UploadRoute(const std::vector<RoutePoint>& route) {
    if (route.size() > kMaxRoutePoints) {
        return false;
    }
    SendCommand(CommandByte[kCmdUploadRoute]);
    Send(static_cast<uint8_t>((route.size() * 12) & 0xFF));
    for (const RoutePoint& point : route) {
        Send(point.position.data(), static_cast<int32_t>(point.position.size()));
        const DeviceName name = DeviceNameOf(point);
        Send(name.data(), static_cast<int32_t>(name.size()));
    }
    RefreshLog();
    // Handed to the driver is not yet sent (at the lowest speeds the route leaves the port
    // minutes later): the upload ends once it has left, within its line time and one write
    // time-out; still queued then, the line is stuck and the route is not told as sent.
    int32_t readMs = 0;
    int32_t writeMs = 0;
    m_transport->GetTimeouts(readMs, writeMs);
    const int64_t bytes = 2 + 12 * static_cast<int64_t>(route.size());
    const int64_t limit =
        int64_t(MCommunication::LineTimeMs(m_port.LineSpeed(), bytes)) + std::max(writeMs, 0);
    if (!m_transport->WaitSent(static_cast<int32_t>(std::min<int64_t>(limit, INT32_MAX)))) {
        throw MCommunication::ComException(ETIMEDOUT);
    }
    return true;
}
