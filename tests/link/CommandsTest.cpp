// The settings commands against the device simulator: wire bytes, echo log, results.
#include <gtest/gtest.h>
#include <pty.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "link/DeviceException.h"
#include "link/DeviceLink.h"
#include "link/LinkFailure.h"
#include "link/EchoLog.h"
#include "sim/DeviceSimulator.h"
#include "tests/support/StubTransport.h"

namespace {

using MCommunication::ComException;
using MCommunication::ErrorText;
using MCommunication::LLDevException;
using Clock = std::chrono::steady_clock;
using Bytes = std::vector<uint8_t>;

// One echo-log chunk reduced to its direction and bytes, so a whole log compares with == against a
// list built from Sent and Got, and prints through PrintTo when it differs.
struct Logged {
    bool received;
    Bytes bytes;
    bool operator==(const Logged&) const = default;
};

// Copies the recorder's chunks in order into Logged values; the recorder's own log is left as it
// is.
std::vector<Logged> ChunksOf(EchoLogRecorder& recorder) {
    std::vector<Logged> out;
    for (const EchoChunk& c : recorder.Log().Chunks()) {
        out.push_back({c.received, c.bytes});
    }
    return out;
}

// A chunk the link wrote to the line.
Logged Sent(Bytes b) {
    return {false, std::move(b)};
}
// A chunk the link read from the line.
Logged Got(Bytes b) {
    return {true, std::move(b)};
}

// gtest finds this overload by argument lookup in this namespace and prints a chunk as its
// direction and hex bytes, e.g. Sent({0xCC, 0x05}) as "> cc 5".
void PrintTo(const Logged& l, std::ostream* os) {
    *os << (l.received ? "<" : ">");
    for (uint8_t b : l.bytes) {
        *os << " " << std::hex << int(b);
    }
}

// Polls done every 5 ms and returns true as soon as it holds. It returns false only once the
// deadline has passed. done is checked before the clock, so a condition that is already true
// returns at once, even with a zero time-out.
bool WaitFor(const std::function<bool()>& done, int timeoutMs = 1000) {
    const auto end = Clock::now() + std::chrono::milliseconds(timeoutMs);
    while (!done()) {
        if (Clock::now() > end) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

// Whole milliseconds since the given point on the steady clock, truncated.
long ElapsedMs(Clock::time_point since) {
    return static_cast<long>(
        std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - since).count());
}

// Each test gets a fresh simulator and a link whose port is open on the simulator's path at
// 115200, with the fixture's recorder as its echo sink. The read and write time-outs differ (150
// and 170), so a command that restores them in the wrong order is caught.
class Commands : public ::testing::Test {
protected:
    void SetUp() override {
        // Start gives the path the port opens, so it has to come before Open.
        m_path = m_sim.Start();
        m_link.m_terminal = &m_recorder;
        m_link.m_port.Open(m_path, 115200, 0, 8, 0);
        m_link.m_port.SetTimeouts(150, 170);  // short stand-ins for the connection's 1000/1000
    }
    // Checks that a command which changes the port's time-outs has put back the 150/170 from
    // SetUp.
    void ExpectTimeoutsRestored() {
        int32_t readMs = 0;
        int32_t writeMs = 0;
        m_link.m_port.GetTimeouts(readMs, writeMs);
        EXPECT_EQ(readMs, 150);
        EXPECT_EQ(writeMs, 170);
    }

    sim::DeviceSimulator m_sim;
    std::string m_path;
    DeviceLink m_link;
    EchoLogRecorder m_recorder;
};

// QueryDevice returns the single answer byte as it is, including 0. It returns 1 when the device
// stays silent. Each call logs what went each way and refreshes the sink exactly once.
TEST_F(Commands, QueryDeviceGivesTheAnswerByteOrOneForSilence) {
    struct Case {
        const char* name;
        sim::SimFaults faults;
        uint8_t result;
        std::vector<Logged> chunks;
        std::string text;
    };
    // capability sets the byte the simulator answers; silentCommands lists the commands it leaves
    // unanswered.
    sim::SimFaults one;
    one.capability = 1;
    sim::SimFaults zero;
    zero.capability = 0;
    sim::SimFaults silent;
    silent.silentCommands = {0x33};
    // With no faults the simulator answers 02. In the text form each chunk is one line: the
    // direction, then each byte as two upper-case hex digits followed by a space, then CRLF.
    const Case cases[] = {
        {"airspeed sensor", {}, 2, {Sent({0x33}), Got({0x02})}, "> 33 \r\n< 02 \r\n"},
        {"answer 01", one, 1, {Sent({0x33}), Got({0x01})}, "> 33 \r\n< 01 \r\n"},
        {"answer 00 stays 0", zero, 0, {Sent({0x33}), Got({0x00})}, "> 33 \r\n< 00 \r\n"},
        {"silence", silent, 1, {Sent({0x33})}, "> 33 \r\n"},
    };
    for (const Case& c : cases) {
        // A fresh recorder per case, so the chunks and refresh counts of earlier cases do not
        // carry over.
        EchoLogRecorder recorder;
        m_link.m_terminal = &recorder;
        m_sim.SetFaults(c.faults);
        EXPECT_EQ(m_link.QueryDevice(), c.result) << c.name;
        EXPECT_EQ(ChunksOf(recorder), c.chunks) << c.name;
        EXPECT_EQ(recorder.Text(), c.text) << c.name;
        EXPECT_EQ(recorder.RefreshCount(), 1) << c.name;
    }
}

// On a port that was never opened, QueryDevice returns 0xFF without logging or refreshing. The
// same holds when the link has no sink at all.
TEST(CommandsClosed, QueryDeviceOnAClosedPortTouchesNothing) {
    DeviceLink link;
    EchoLogRecorder recorder;
    link.m_terminal = &recorder;
    EXPECT_EQ(link.QueryDevice(), 0xFF);
    EXPECT_TRUE(recorder.Log().Chunks().empty());
    EXPECT_EQ(recorder.RefreshCount(), 0);
    DeviceLink quiet;  // no sink at all
    EXPECT_EQ(quiet.QueryDevice(), 0xFF);
}

// Unlike the query, the other commands on an unopened port throw ComException with EBADF, whose
// text is the system's message for it. Nothing is logged or refreshed first.
TEST(CommandsClosed, OtherCommandsFailWithBadHandleBeforeLogging) {
    const std::vector<std::pair<const char*, std::function<void(DeviceLink&)>>> commands = {
        {"utc", [](DeviceLink& l) { l.SetUtcOffset(3, 30); }},
        {"anemometer", [](DeviceLink& l) { l.SendAnemometerCalibration(100, 90); }},
        {"clear", [](DeviceLink& l) { l.ClearTrackMemory(); }},
        {"interval", [](DeviceLink& l) { l.SetTrackInterval(5); }},
    };
    for (const auto& [name, command] : commands) {
        DeviceLink link;
        EchoLogRecorder recorder;
        link.m_terminal = &recorder;
        try {
            command(link);
            // Reached only if the command returned normally.
            ADD_FAILURE() << name << " did not throw";
        } catch (const ComException& e) {
            EXPECT_EQ(e.Code(), static_cast<uint32_t>(EBADF)) << name;
            EXPECT_EQ(ErrorText(e), "Bad file descriptor") << name;
        }
        EXPECT_TRUE(recorder.Log().Chunks().empty()) << name;
        EXPECT_EQ(recorder.RefreshCount(), 0) << name;
    }
}

// Each settings field goes out as its own write, and the interval command goes out as one 2-byte
// write. No settings command reads an answer. For example, UTC 3:30 is 0xBB, then 0x03, then 0x1E
// (30).
TEST_F(Commands, SettingsGoOutOneWritePerFieldAndReadNothing) {
    struct Case {
        const char* name;
        std::function<void(DeviceLink&)> command;
        std::vector<Logged> chunks;
        // A check on what the simulator got. It is polled, because the simulator takes in the
        // bytes on its own side after the write returns.
        std::function<bool(const sim::SimReceived&)> arrived;
    };
    const Case cases[] = {
        {"utc 3:30",
         [](DeviceLink& l) { l.SetUtcOffset(3, 30); },
         {Sent({0xBB}), Sent({0x03}), Sent({0x1E})},
         [](const sim::SimReceived& r) {
             return r.utcOffset == std::array<uint8_t, 2>{3, 30};
         }},
        {"utc 0:00 still sends its zero bytes",
         [](DeviceLink& l) { l.SetUtcOffset(0, 0); },
         {Sent({0xBB}), Sent({0x00}), Sent({0x00})},
         [](const sim::SimReceived& r) {
             return r.utcOffset == std::array<uint8_t, 2>{0, 0};
         }},
        {"anemometer 100/90",
         [](DeviceLink& l) { l.SendAnemometerCalibration(100, 90); },
         {Sent({0x22}), Sent({0x64}), Sent({0x5A})},
         [](const sim::SimReceived& r) {
             return r.calibration == std::array<uint8_t, 2>{100, 90};
         }},
        {"interval 5: one 2-byte chunk",
         [](DeviceLink& l) { l.SetTrackInterval(5); },
         {Sent({0xCC, 0x05})},
         [](const sim::SimReceived& r) { return r.interval == uint8_t{5}; }},
        {"interval off",
         [](DeviceLink& l) { l.SetTrackInterval(128); },
         {Sent({0xCC, 0x80})},
         [](const sim::SimReceived& r) { return r.interval == uint8_t{128}; }},
    };
    // A read time-out far beyond what a busy machine adds: a command that waited for an
    // answer would take all of it.
    m_link.m_port.SetTimeouts(1000, 170);
    for (const Case& c : cases) {
        EchoLogRecorder recorder;
        m_link.m_terminal = &recorder;
        // So that arrived and bytesIn reflect this case alone.
        m_sim.ClearReceived();
        const auto start = Clock::now();
        c.command(m_link);
        // With the read time-out at 1000 ms, any read for an answer would push the elapsed time
        // far past 500.
        EXPECT_LT(ElapsedMs(start), 500) << c.name << ": waited for an answer";
        EXPECT_EQ(ChunksOf(recorder), c.chunks) << c.name;
        EXPECT_EQ(recorder.RefreshCount(), 1) << c.name;
        EXPECT_TRUE(WaitFor([&] { return c.arrived(m_sim.Received()); })) << c.name;
    }
    // bytesIn counts from the last ClearReceived, so only the "interval off" command's 0xCC 0x80
    // remain.
    EXPECT_EQ(m_sim.Received().bytesIn, 2u);  // the last command only, both bytes
}

// ClearTrackMemory returns true only for the answer EE EE EE EE. With nullopt the simulator keeps
// its own answer, which the expected log below takes to be four 0xEE bytes. Any other four bytes
// give false, while the time-outs are still restored.
TEST_F(Commands, ClearTrackMemoryConfirmedOrNot) {
    struct Case {
        const char* name;
        std::optional<std::array<uint8_t, 4>> answer;
        bool result;
    };
    const Case cases[] = {
        {"EE EE EE EE", std::nullopt, true},
        {"EE EE EE EF", std::array<uint8_t, 4>{0xEE, 0xEE, 0xEE, 0xEF}, false},
        {"00 00 00 00", std::array<uint8_t, 4>{0, 0, 0, 0}, false},
    };
    for (const Case& c : cases) {
        EchoLogRecorder recorder;
        m_link.m_terminal = &recorder;
        sim::SimFaults faults;
        faults.clearAnswer = c.answer;
        m_sim.SetFaults(faults);
        EXPECT_EQ(m_link.ClearTrackMemory(), c.result) << c.name;
        // Expected log: the command byte, then the four answer bytes as one received chunk.
        const std::array<uint8_t, 4> answer =
            c.answer.value_or(std::array<uint8_t, 4>{0xEE, 0xEE, 0xEE, 0xEE});
        EXPECT_EQ(ChunksOf(recorder),
                  (std::vector<Logged>{Sent({0xEE}), Got(Bytes(answer.begin(), answer.end()))}))
            << c.name;
        EXPECT_EQ(recorder.RefreshCount(), 1);
        ExpectTimeoutsRestored();
    }
}

// The answer may take far longer than the connection's read time-out.
TEST_F(Commands, ClearTrackMemoryWaitsBeyondTheConnectionTimeout) {
    // An answer 400 ms late still succeeds against a 150 ms connection read time-out, so the clear
    // command reads with its own longer wait.
    sim::SimFaults faults;
    faults.clearDelayMs = 400;  // the connection's read time-out here is 150
    m_sim.SetFaults(faults);
    EXPECT_TRUE(m_link.ClearTrackMemory());
    ExpectTimeoutsRestored();
}

// m_clearTimeout bounds the wait for the answer. Here it is 200, as the elapsed-time bounds show.
// The lower bound of 190 allows for timer slack. Only the command byte is logged, since nothing
// came back in time.
TEST_F(Commands, ClearTrackMemoryLateAnswerIsFalse) {
    m_link.m_clearTimeout = 200;  // stands in for the 20 s wait
    sim::SimFaults faults;
    faults.clearDelayMs = 3000;  // far beyond what a busy machine adds to the 200 ms
    m_sim.SetFaults(faults);
    const auto start = Clock::now();
    EXPECT_FALSE(m_link.ClearTrackMemory());
    EXPECT_GE(ElapsedMs(start), 190);
    EXPECT_LT(ElapsedMs(start), 2500);
    EXPECT_EQ(ChunksOf(m_recorder), std::vector<Logged>{Sent({0xEE})});
    EXPECT_EQ(m_recorder.RefreshCount(), 1);
    ExpectTimeoutsRestored();
}

// A hang-up during the answer reaches the user as what it is (the line lost), and the bytes
// that came before it are in the log.
TEST_F(Commands, ClearTrackMemoryLostLineIsToldAsLostAndWhatCameIsLogged) {
    // The simulator sends two answer bytes and then hangs up. The link must throw LLDevException,
    // which IsLineLost recognises, and whose text is not the generic device-error message.
    sim::SimFaults faults;
    faults.hangupAfterBytes = 2;
    m_sim.SetFaults(faults);
    bool lost = false;
    try {
        m_link.ClearTrackMemory();
        ADD_FAILURE() << "no exception";
    } catch (const LLDevException& e) {
        lost = IsLineLost(e);
        EXPECT_NE(ErrorText(e), "Ошибка устройства");
    }
    EXPECT_TRUE(lost);
    ExpectTimeoutsRestored();
    EXPECT_EQ(m_recorder.RefreshCount(), 1);

    // The link's port is reopened on a second simulator, and the fixture recorder is kept. The
    // text shows the two EE bytes received before the hang-up, followed by the new query.
    sim::DeviceSimulator other;
    m_link.m_port.Open(other.Start(), 115200, 0, 8, 0);
    m_link.m_port.SetTimeouts(150, 150);
    EXPECT_EQ(m_link.QueryDevice(), 2);
    EXPECT_EQ(m_recorder.Text(), "> EE \r\n< EE EE \r\n> 33 \r\n< 02 \r\n");
}

// A device that confirms with only three bytes: false, and the three bytes are logged.
TEST(CommandsPty, ClearTrackMemoryShortAnswerIsFalse) {
    int master = -1;
    int slave = -1;
    char name[256];
    ASSERT_EQ(openpty(&master, &slave, name, nullptr, nullptr), 0);
    DeviceLink link;
    EchoLogRecorder recorder;
    link.m_terminal = &recorder;
    link.m_port.Open(name, 115200, 0, 8, 0);
    // Only the test's copy of the slave descriptor is closed; the link's own stays open.
    close(slave);
    link.m_clearTimeout = 200;
    uint8_t sent = 0;
    std::thread device([&] {
        // The answer follows the command, as a device's does.
        if (read(master, &sent, 1) == 1) {
            const uint8_t answer[3] = {0xEE, 0xEE, 0xEE};
            EXPECT_EQ(write(master, answer, 3), 3);
        }
    });
    // Three of the four answer bytes, then silence until m_clearTimeout (200 ms) runs out, give
    // false.
    EXPECT_FALSE(link.ClearTrackMemory());
    device.join();
    EXPECT_EQ(sent, 0xEE);
    EXPECT_EQ(ChunksOf(recorder), (std::vector<Logged>{Sent({0xEE}), Got({0xEE, 0xEE, 0xEE})}));
    int32_t readMs = 0;
    int32_t writeMs = 0;
    link.m_port.GetTimeouts(readMs, writeMs);
    // This test never set time-outs, so the restored values are the ones the port held before the
    // command.
    EXPECT_EQ(readMs, 30);
    EXPECT_EQ(writeMs, 30);
    close(master);
}

// Destroying a link closes its port, so the path can be opened again. The fixture's port is closed
// first so that only the inner link holds the device. The link also holds three track entries when
// it is destroyed.
TEST_F(Commands, DestroyingTheLinkFreesTheDevice) {
    m_link.m_port.Close();
    {
        DeviceLink link;
        link.m_tracks.resize(3);
        link.m_port.Open(m_path, 115200, 0, 8, 0);
        EXPECT_EQ(link.QueryDevice(), 2);
    }
    MCommunication::ComPort again;
    // Open reports failure by throwing, so a device still held would fail here.
    EXPECT_NO_THROW(again.Open(m_path, 115200, 0, 8, 0));
}

// A transport that records each call and writes nothing, to see the calls behind the wire.
class ScriptedTransport : public StubTransport {
public:
    // Records the requested count. It throws an I/O ComException when failRead is set, and
    // otherwise returns no bytes.
    int32_t Read(uint8_t*, int32_t count) override {
        calls.push_back("read " + std::to_string(count));
        if (failRead) {
            throw ComException(EIO);
        }
        return 0;
    }
    int32_t Write(const uint8_t*, int32_t count) override {
        calls.push_back("write " + std::to_string(count));
        return 0;  // nothing went out: the commands do not look
    }
    // Records the call and passes it to the base class, so the time-outs the link reads back to
    // restore are the ones last set.
    void SetTimeouts(int32_t readMs, int32_t writeMs) override {
        calls.push_back("timeouts " + std::to_string(readMs) + "/" + std::to_string(writeMs));
        Transport::SetTimeouts(readMs, writeMs);
    }

    // Each transport call, in the order the link made it.
    std::vector<std::string> calls;
    bool failRead = false;
};

// With m_transport set, the link talks to this transport instead of its port. The log still
// records each field's bytes as requested, and each command refreshes the sink once.
TEST(CommandsScripted, OneWritePerFieldLoggedAsRequested) {
    DeviceLink link;
    ScriptedTransport transport;
    EchoLogRecorder recorder;
    link.m_transport = &transport;
    link.m_terminal = &recorder;
    link.SetUtcOffset(3, 30);
    link.SetTrackInterval(10);
    EXPECT_EQ(transport.calls,
              (std::vector<std::string>{"write 1", "write 1", "write 1", "write 2"}));
    EXPECT_EQ(recorder.Text(), "> BB \r\n> 03 \r\n> 1E \r\n> CC 0A \r\n");
    EXPECT_EQ(recorder.RefreshCount(), 2);
}

// For both outcomes the order is fixed: write the command, switch to 20000/20000, read 4 bytes,
// then restore the time-outs found before. The restore also happens when the read throws, and the
// ComException reaches the caller unchanged. A read that returns no bytes gives false.
TEST(CommandsScripted, ClearTrackMemoryBracketsTheAnswerWithTwentySeconds) {
    for (bool failRead : {false, true}) {
        DeviceLink link;
        ScriptedTransport transport;
        transport.failRead = failRead;
        EchoLogRecorder recorder;
        link.m_transport = &transport;
        link.m_terminal = &recorder;
        // Calling the base directly keeps this set-up out of calls.
        transport.Transport::SetTimeouts(1000, 900);
        bool threw = false;
        try {
            EXPECT_FALSE(link.ClearTrackMemory());
        } catch (const ComException&) {
            threw = true;  // the port's own error, as it is
        }
        EXPECT_EQ(threw, failRead);
        EXPECT_EQ(transport.calls, (std::vector<std::string>{"write 1", "timeouts 20000/20000",
                                                             "read 4", "timeouts 1000/900"}));
        EXPECT_EQ(recorder.RefreshCount(), 1);
        EXPECT_EQ(recorder.Log().Chunks().size(), 1u);  // the command byte only
    }
}

}  // namespace
