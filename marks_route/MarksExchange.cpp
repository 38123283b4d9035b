// Marks exchange (0x55).

#include "marks_route/MarksExchange.h"

#include "link/CommandByte.h"
#include "link/DeviceException.h"
#include "link/DeviceLink.h"
#include "link/LinkFailure.h"

std::vector<PackedPosition> DeviceLink::ReadMarks(bool* answered, unsigned* announced,
                                                  std::string* linkError) {
    // With no string to fill, the null goes on to the LinkFailure overload, so a link exception
    // there is rethrown to the caller rather than caught.
    if (linkError == nullptr) {
        return ReadMarks(answered, announced, static_cast<LinkFailure*>(nullptr));
    }
    LinkFailure failure;
    std::vector<PackedPosition> marks = ReadMarks(answered, announced, &failure);
    *linkError = failure.text;
    return marks;
}

std::vector<PackedPosition> DeviceLink::ReadMarks(bool* answered, unsigned* announced,
                                                  LinkFailure* failure) {
    SendCommand(CommandByte[kCmdReadMarks]);

    uint8_t count = 0;
    // The device answers with a one-byte count first, so one read brings at most 255 marks; count
    // starts at zero, so when that byte does not come the loop below is skipped.
    const int32_t got = Receive(&count, 1);
    if (answered != nullptr) {
        *answered = got > 0;
    }
    if (announced != nullptr) {
        *announced = count;
    }

    std::vector<PackedPosition> marks;
    marks.reserve(count);
    try {
        // Cancellation is checked before each mark, so a cancel ends the read keeping the marks
        // already whole.
        for (unsigned i = 0; i < count && !m_cancel.load(); ++i) {
            PackedPosition mark{};
            // A mark cut short means the device stopped: what did not come is not made up.
            if (Receive(mark.data(), static_cast<int32_t>(mark.size())) <
                static_cast<int32_t>(mark.size())) {
                break;
            }
            marks.push_back(mark);
        }
    } catch (const MCommunication::LLDevException& e) {
        if (failure == nullptr) {
            throw;
        }
        // The marks that came whole are the pilot's: handed back with what ended the read.
        *failure = DescribeLinkFailure(e);
    }
    // Runs after a normal end and after a caught exception; a rethrown exception skips it.
    RefreshLog();
    return marks;
}

std::string MarksIncompleteText(std::size_t received, unsigned announced) {
    const std::size_t tens = received % 100;
    const std::size_t ones = received % 10;
    // The Russian plural forms: one for 1, 21, 101 but not 11 or 111; few for 2–4, 22–24 but not
    // 12–14; many for the rest. For example, 21 and 30 give "Получена 21 метка из 30.", and 12
    // gives "Получено 12 меток из 30.".
    const bool one = ones == 1 && tens != 11;
    const bool few = ones >= 2 && ones <= 4 && (tens < 12 || tens > 14);
    return std::string(one ? "Получена " : "Получено ") + std::to_string(received) +
           (one   ? " метка из "
            : few ? " метки из "
                  : " меток из ") +
           std::to_string(announced) + ".";
}
