// Device names: the Windows-1251 text through the device's character table.

#include "marks_route/DeviceName.h"

#include "link/Cp1251.h"
#include "link/DataFormats.h"

namespace {

// A Windows-1251 character the device has and a user may type (no control characters).
bool Typeable(uint8_t c) {
    return c >= 0x20 && c != 0x7F && DeviceCharTable[c] != 0;
}

// The leading characters the device has, up to four, in Windows-1251.
std::string DeviceChars(const std::string& utf8Name) {
    std::string out;
    for (const char c : Utf8ToCp1251(utf8Name)) {
        if (DeviceCharTable[static_cast<uint8_t>(c)] == 0 || out.size() == 4) {
            break;
        }
        out += c;
    }
    return out;
}

}  // namespace

DeviceName ToDeviceName(const std::string& utf8Name) {
    DeviceName out{};
    std::size_t length = 0;
    for (const char c : DeviceChars(utf8Name)) {
        out[length++] = DeviceCharTable[static_cast<uint8_t>(c)];
    }
    return out;
}

DeviceName DeviceNameOf(const RoutePoint& point) {
    return ToDeviceName(point.deviceName.empty() ? point.name : point.deviceName);
}

std::string DeviceNameText(const std::string& utf8Name) {
    return Cp1251ToUtf8(DeviceChars(utf8Name));
}

std::string DeviceNameText(const RoutePoint& point) {
    return DeviceNameText(point.deviceName.empty() ? point.name : point.deviceName);
}

std::string DeviceNameProblem(const std::string& utf8Name) {
    std::size_t count = 0;
    for (std::size_t i = 0; i < utf8Name.size(); ++count) {
        const auto lead = static_cast<uint8_t>(utf8Name[i]);
        const std::size_t length = lead < 0x80 ? 1 : lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : 2;
        const std::string character = utf8Name.substr(i, length);
        i += length;
        // One Windows-1251 character that comes back as itself, and one the device has.
        const std::string code = Utf8ToCp1251(character);
        if (code.size() != 1 || Cp1251ToUtf8(code) != character ||
            !Typeable(static_cast<uint8_t>(code[0]))) {
            return "символа «" + character + "» нет в приборе";
        }
    }
    if (count != 4) {
        return "нужно 4 символа, а не " + std::to_string(count);
    }
    return {};
}
