/*
 * Message builders shared by the window and the tool. One picks a prefix or hint from the errno
 * that a ComException carries; the other copies text byte by byte and rewrites control bytes as
 * hex escapes.
 */
#include "link/UserTexts.h"

#include <cerrno>
#include <string>

#include "link/DeviceException.h"

namespace UserText {

std::string PortOpenFailure(const MCommunication::DeviceException& error,
                            std::string_view hintSeparator) {
    std::string text = MCommunication::ErrorText(error);
    const auto* com = dynamic_cast<const MCommunication::ComException*>(&error);
    // Only a ComException carries a system code, so any other DeviceException gets its text alone.
    if (com == nullptr) {
        return text;
    }
    switch (com->Code()) {
        // ENOTTY and EISDIR put the not-a-serial-port mark in front. EACCES and EBUSY append their
        // hint after hintSeparator, and other codes add nothing.
        case ENOTTY:
        case EISDIR:
            return std::string(kNotSerialPort) + " " + text;
        case EACCES:
            return text.append(hintSeparator).append(kPortAccessHint);
        case EBUSY:
            return text.append(hintSeparator).append(kPortBusyHint);
        default:
            return text;
    }
}

std::string EscapeControls(std::string_view text, bool keepLineBreaks) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(text.size());
    const auto escaped = [&out](unsigned value) {
        out += "\\x";
        out += kHex[(value >> 4) & 0xF];
        out += kHex[value & 0xF];
    };
    // '\r' is escaped even with keepLineBreaks. Byte 0x1B becomes \x1B, and the pair C2 9B becomes
    // \x9B, with both bytes consumed.
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        if (keepLineBreaks && (c == '\n' || c == '\t')) {
            out += static_cast<char>(c);
        } else if (c < 0x20 || c == 0x7F) {
            escaped(c);
        } else if (c == 0xC2 && i + 1 < text.size() &&
                   static_cast<unsigned char>(text[i + 1]) >= 0x80 &&
                   static_cast<unsigned char>(text[i + 1]) <= 0x9F) {
            // U+0080..U+009F in UTF-8: the 8-bit controls (CSI, OSC ...).
            escaped(static_cast<unsigned char>(text[++i]));
        } else {
            out += static_cast<char>(c);
        }
    }
    return out;
}

}  // namespace UserText
