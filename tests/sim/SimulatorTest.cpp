// The simulator's answers and faults, byte for byte, through a real serial port on its pty.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <set>
#include <thread>
#include <vector>

#include "link/ComPort.h"
#include "link/CommandByte.h"
#include "link/DataFormats.h"
#include "link/DeviceException.h"
#include "link/DeviceLink.h"
#include "sim/DeviceSimulator.h"

namespace {

using Bytes = std::vector<uint8_t>;
using Clock = std::chrono::steady_clock;

// Lays out a track's point bytes back to back, in stored order, as the simulator sends them before
// the end of a track answer.
Bytes TrackBytes(const sim::SimTrack& track) {
    Bytes out;
    for (const auto& p : track.points) {
        out.insert(out.end(), p.begin(), p.end());
    }
    return out;
}

// Builds the 34 bytes that close every track answer: four groups of FF FF FF FF 11 11 11 11 (32
// bytes), then the checksum high byte first. For example, 0x03FC ends in 03 FC.
Bytes TrackEnd(uint16_t checksum) {
    Bytes out;
    for (int i = 0; i < 4; ++i) {
        out.insert(out.end(), {0xFF, 0xFF, 0xFF, 0xFF, 0x11, 0x11, 0x11, 0x11});
    }
    out.push_back(static_cast<uint8_t>(checksum >> 8));
    out.push_back(static_cast<uint8_t>(checksum));
    return out;
}

// Takes a by value, so the caller's vector is left as it was and the joined copy is returned.
Bytes Concat(Bytes a, const Bytes& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// Builds a stored track of the given number of points, with latitude stepping by 1e-4 per point.
// Seed changes only one argument of each point, so tracks of equal length still differ byte for
// byte.
sim::SimTrack Track(uint16_t points, uint8_t seed) {
    sim::SimTrack t;
    t.record = sim::DeviceSimulator::MakeRecord(3, 5, 2013, 9, 7, 0, 2, points);
    for (uint16_t i = 0; i < points; ++i) {
        t.points.push_back(sim::DeviceSimulator::MakePoint(55.75 + i * 1e-4, 37.6, 150 + i,
                                                           100 + seed, -1.5, 120));
    }
    return t;
}

class SimulatorTest : public ::testing::Test {
protected:
    void SetUp() override {
        BuildDeviceCharTable();
        // Track sizes are chosen for page layout: 65 points need two 64-point pages, 1 point needs
        // one, and 0 points need none. This gives start pages 0, 2 and 3.
        m_sim.SetTracks({Track(65, 1), Track(1, 2), Track(0, 3)});
        m_sim.SetMarks({PackPosition(55.7558, 37.6173), PackPosition(1, 2)});
        m_sim.SetRouteQuietMs(100);
        // Start returns the path of the simulator's pty, which the real serial port code then
        // opens. So every test below goes through the same port layer as the client.
        m_port.Open(m_sim.Start(), 115200, 0, 8, 0);
        // The 100 ms read time-out is what ends ReadAll. Any answer with a pause longer than this
        // comes back in two parts.
        m_port.SetTimeouts(100, 100);
    }

    void Send(const Bytes& bytes) {
        m_port.Write(bytes.data(), static_cast<int32_t>(bytes.size()));
    }

    // Everything until the line is quiet for the read time-out.
    Bytes ReadAll() {
        // Reads in 4096-byte pieces until a read returns 0, meaning nothing came within the port's
        // read time-out. Bytes that come later stay in the pty for the next read.
        Bytes out;
        uint8_t buffer[4096];
        for (;;) {
            const int32_t n = m_port.Read(buffer, sizeof buffer);
            if (n == 0) {
                return out;
            }
            out.insert(out.end(), buffer, buffer + n);
        }
    }

    // Until the simulator has answered count bytes since it started, however late a busy
    // machine lets it write them.
    bool WaitForAnswerBytes(uint64_t count) {
        // Polls the simulator's running count of answer bytes every 2 ms and gives up after 5 s.
        // Callers use it before ReadAll, so a delayed answer is already fully in the pty when the
        // 100 ms quiet read begins.
        const auto end = Clock::now() + std::chrono::seconds(5);
        while (m_sim.AnswerBytes() < count) {
            if (Clock::now() > end) {
                return false;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        return true;
    }

    // Only meaningful when no earlier answer is still on the line; otherwise its bytes would be
    // mixed into this result.
    Bytes Ask(const Bytes& command) {
        Send(command);
        return ReadAll();
    }

    // Declared before m_port, so it is destroyed after it: the port is closed before the simulator
    // that owns its pty goes away.
    sim::DeviceSimulator m_sim;
    MCommunication::ComPort m_port;
};

TEST_F(SimulatorTest, SettingsCommandsAreRecordedAndQueryAnswered) {
    // 0x33 is answered with one byte, 0x02 by default; CapabilityAndSilenceFaults shows a fault
    // replacing it.
    EXPECT_EQ(Ask({0x33}), Bytes{0x02});
    // Arguments may come in separate writes, with pauses between them.
    Send({0xBB});
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    Send({0x03});
    Send({0x1E});
    Send({0x22, 0x64});
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    Send({0x5A});
    Send({0xCC, 0x80});
    EXPECT_EQ(ReadAll(), Bytes{});  // none of these answers
    // Commands records only the command bytes. Their arguments go into the fields for those
    // commands, even when split across writes and pauses.
    const auto r = m_sim.Received();
    EXPECT_EQ(r.utcOffset, (std::array<uint8_t, 2>{0x03, 0x1E}));
    EXPECT_EQ(r.calibration, (std::array<uint8_t, 2>{0x64, 0x5A}));
    EXPECT_EQ(r.interval, uint8_t{0x80});
    EXPECT_EQ(r.commands, (Bytes{0x33, 0xBB, 0x22, 0xCC}));
    // Nine bytes in all: 33, BB, 03, 1E, 22, 64, 5A, CC, 80.
    EXPECT_EQ(r.bytesIn, 9u);
}

TEST_F(SimulatorTest, TableListsRecordsWithLaidOutPagesThenTerminator) {
    const auto tracks = m_sim.Tracks();
    // 65 points take two pages; the one-point track starts after them; the empty one takes none.
    EXPECT_EQ(sim::DeviceSimulator::StartPage(tracks[0].record), 0u);
    // Start pages follow one another: 0 plus two pages for 65 points gives 2, and 2 plus one page
    // gives 3.
    EXPECT_EQ(sim::DeviceSimulator::StartPage(tracks[1].record), 2u);
    EXPECT_EQ(sim::DeviceSimulator::StartPage(tracks[2].record), 3u);
    Bytes expected;
    for (const auto& t : tracks) {
        expected.insert(expected.end(), t.record.begin(), t.record.end());
    }
    // The table is every 12-byte record in order, then the 12-byte terminator FF×4 DD×4 FF×4.
    expected =
        Concat(expected, {0xFF, 0xFF, 0xFF, 0xFF, 0xDD, 0xDD, 0xDD, 0xDD, 0xFF, 0xFF, 0xFF, 0xFF});
    EXPECT_EQ(Ask({0xDD}), expected);
}

TEST_F(SimulatorTest, TrackAnswersRecordsTerminatorAndChecksum) {
    const auto tracks = m_sim.Tracks();
    const Bytes records = TrackBytes(tracks[0]);
    // The checksum is 1020 plus every point byte, kept to 16 bits. 1020 is 0x03FC, so a track with
    // no points gets checksum 03 FC.
    uint32_t sum = 1020;
    for (uint8_t b : records) {
        sum += b;
    }
    EXPECT_EQ(sim::DeviceSimulator::Checksum(tracks[0]), static_cast<uint16_t>(sum));
    // The three bytes after 0x11 are a start page, high byte first: page 0 is the first track and
    // page 2 the one-point track.
    EXPECT_EQ(Ask({0x11, 0, 0, 0}), Concat(records, TrackEnd(static_cast<uint16_t>(sum))));
    EXPECT_EQ(Ask({0x11, 0, 0, 2}),
              Concat(TrackBytes(tracks[1]), TrackEnd(sim::DeviceSimulator::Checksum(tracks[1]))));
    // The empty track and an unknown page: the terminator and 03 FC.
    EXPECT_EQ(Ask({0x11, 0, 0, 3}), TrackEnd(0x03FC));
    // Page 0x123456 matches no track, so it gets the same answer as an empty track.
    EXPECT_EQ(Ask({0x11, 0x12, 0x34, 0x56}), TrackEnd(0x03FC));
}

TEST_F(SimulatorTest, TrackFaultsChangeTheAnswer) {
    const auto tracks = m_sim.Tracks();
    const Bytes records = TrackBytes(tracks[0]);
    const uint16_t sum = sim::DeviceSimulator::Checksum(tracks[0]);

    // badChecksumTrack names a track by index; only that track's checksum is sent increased by
    // one.
    sim::SimFaults bad;
    bad.badChecksumTrack = 0;
    m_sim.SetFaults(bad);
    EXPECT_EQ(Ask({0x11, 0, 0, 0}), Concat(records, TrackEnd(sum + 1)));
    EXPECT_EQ(Ask({0x11, 0, 0, 2}),  // another track keeps its checksum
              Concat(TrackBytes(tracks[1]), TrackEnd(sim::DeviceSimulator::Checksum(tracks[1]))));

    sim::SimFaults silence;
    silence.silenceAfterRecords = 3;
    m_sim.SetFaults(silence);
    // With silenceAfterRecords at 3, the answer stops after three 32-byte records (96 bytes) and
    // sends no terminator or checksum.
    EXPECT_EQ(Ask({0x11, 0, 0, 0}), Bytes(records.begin(), records.begin() + 96));

    sim::SimFaults extra;
    extra.extraRecord = true;
    m_sim.SetFaults(extra);
    const Bytes withExtra = Ask({0x11, 0, 0, 2});
    // The one-point track's 32 bytes, an extra 32-byte record, then the 34-byte end: 98 bytes.
    ASSERT_EQ(withExtra.size(), 2 * 32 + 34u);
    EXPECT_EQ(Bytes(withExtra.begin(), withExtra.begin() + 32), TrackBytes(tracks[1]));
    uint32_t extraSum = 1020;
    // The checksum sent covers the extra record as well: 1020 plus all 64 record bytes.
    for (size_t i = 0; i < 64; ++i) {
        extraSum += withExtra[i];
    }
    EXPECT_EQ(Bytes(withExtra.begin() + 64, withExtra.end()),
              TrackEnd(static_cast<uint16_t>(extraSum)));

    // A short record: 20 bytes, a quiet gap longer than the reader's time-out, then the rest.
    sim::SimFaults shortRecord;
    shortRecord.shortRecordAt = 1;
    shortRecord.shortRecordPauseMs = 400;
    m_sim.SetFaults(shortRecord);
    const uint64_t answered = m_sim.AnswerBytes();
    Send({0x11, 0, 0, 0});
    const Bytes before = ReadAll();
    // Record 0 (32 bytes) and the first 20 bytes of record 1 come before the pause: 52 bytes.
    EXPECT_EQ(before, Bytes(records.begin(), records.begin() + 52));
    // The last 12 bytes of record 1 never come. The answer goes on at record 2, and the checksum
    // is still the one for the whole stored track.
    const Bytes rest = Concat(Bytes(records.begin() + 64, records.end()), TrackEnd(sum));
    // The second part arrives only after the 400 ms pause, so we wait for its bytes to be counted
    // before reading.
    ASSERT_TRUE(WaitForAnswerBytes(answered + 52 + rest.size()));
    EXPECT_EQ(ReadAll(), rest);
}

TEST_F(SimulatorTest, MarksCountThenRecordsOrFewerWhenTold) {
    const Bytes first = {0x37, 0x2D, 0x0D, 0x98, 0x25, 0x25, 0x01, 0x7C};
    const Bytes second = {0x01, 0x00, 0x00, 0x00, 0x02, 0x00, 0x00, 0x00};
    // The marks answer is a count byte, then 8 bytes per mark: 1 + 2 × 8 = 17 bytes.
    EXPECT_EQ(Ask({0x55}), Concat(Concat({0x02}, first), second));
    sim::SimFaults few;
    few.marksSent = 1;
    m_sim.SetFaults(few);
    // marksSent cuts the records sent to one, while the count byte still says 2.
    EXPECT_EQ(Ask({0x55}), Concat({0x02}, first));
    m_sim.SetMarks({});
    EXPECT_EQ(Ask({0x55}), Bytes{0x00});
}

TEST_F(SimulatorTest, ClearConfirmsAndEmptiesOrMisbehaves) {
    sim::SimFaults wrong;
    wrong.clearAnswer = std::array<uint8_t, 4>{0xEE, 0xEE, 0xEE, 0xEF};
    m_sim.SetFaults(wrong);
    EXPECT_EQ(Ask({0xEE}), (Bytes{0xEE, 0xEE, 0xEE, 0xEF}));
    // A clear answered with anything other than four 0xEE bytes leaves the tracks stored.
    EXPECT_EQ(m_sim.Tracks().size(), 3u);  // not confirmed, not cleared

    sim::SimFaults late;
    late.clearDelayMs = 400;
    m_sim.SetFaults(late);
    const uint64_t answered = m_sim.AnswerBytes();
    Send({0xEE});
    EXPECT_EQ(ReadAll(), Bytes{});  // nothing within the reader's 100 ms
    // Four bytes are awaited because the confirmation is EE EE EE EE.
    ASSERT_TRUE(WaitForAnswerBytes(answered + 4));
    EXPECT_EQ(ReadAll(), (Bytes{0xEE, 0xEE, 0xEE, 0xEE}));
    EXPECT_TRUE(m_sim.Tracks().empty());
    EXPECT_EQ(Ask({0xDD}),
              (Bytes{0xFF, 0xFF, 0xFF, 0xFF, 0xDD, 0xDD, 0xDD, 0xDD, 0xFF, 0xFF, 0xFF, 0xFF}));
    // Both clear commands are counted, including the one that was answered wrongly and cleared
    // nothing.
    EXPECT_EQ(m_sim.Received().clearCount, 2u);
}

TEST_F(SimulatorTest, CapabilityAndSilenceFaults) {
    sim::SimFaults faults;
    // capability replaces the 0x02 answer to 0x33. silentCommands make the listed command bytes go
    // unanswered.
    faults.capability = 5;
    faults.silentCommands = {0xDD, 0x11};
    m_sim.SetFaults(faults);
    EXPECT_EQ(Ask({0x33}), Bytes{0x05});
    EXPECT_EQ(Ask({0xDD}), Bytes{});
    EXPECT_EQ(Ask({0x11, 0, 0, 0}), Bytes{});
    EXPECT_EQ(Ask({0x55}).size(), 17u);  // other commands still answer
}

TEST_F(SimulatorTest, RouteEndsAtAQuietLineWhateverTheLengthByte) {
    // 22 points: the length byte wraps to 0x08, the bytes come in separate writes.
    Bytes route = {0x08};
    Send({0xAA});
    Send({0x08});
    for (uint8_t i = 0; i < 22; ++i) {
        const Bytes position = {55, 45, 0, i, 37, 37, 0, i};
        const Bytes name = {0x41, i, 0, 0};
        Send(position);
        Send(name);
        route = Concat(Concat(route, position), name);
    }
    // The route is taken as ended only once the line has been quiet for the 100 ms set in SetUp,
    // not from its length byte. WaitForRoute waits up to 2000 ms for the first route.
    ASSERT_TRUE(m_sim.WaitForRoute(1, 2000));
    EXPECT_EQ(m_sim.Route(), route);
    // 265 bytes: the length byte and 22 points of 8 position bytes plus 4 name bytes. 264 bytes of
    // points is 0x108, which is why the byte sent is 0x08.
    EXPECT_EQ(m_sim.Received().routeBytes.size(), 1 + 22 * 12u);

    // An empty route, then a command once the line was quiet: both understood.
    Send({0xAA, 0x00});
    ASSERT_TRUE(m_sim.WaitForRoute(2, 2000));
    EXPECT_EQ(m_sim.Route(), Bytes{0x00});
    // Sent after the quiet gap, 0x33 is read as a new command, not as more route data.
    EXPECT_EQ(Ask({0x33}), Bytes{0x02});
}

TEST_F(SimulatorTest, HangUpAfterSomeAnswerBytesEndsTheLine) {
    sim::SimFaults faults;
    // The line is hung up after 40 answer bytes: one 32-byte record and 8 more bytes.
    faults.hangupAfterBytes = 40;
    m_sim.SetFaults(faults);
    Send({0x11, 0, 0, 0});
    uint8_t buffer[64];
    EXPECT_EQ(m_port.Read(buffer, 32), 32);
    EXPECT_EQ(m_port.Read(buffer, 8), 8);
    // The next read sees the line gone, not silence.
    EXPECT_THROW(m_port.Read(buffer, 32), MCommunication::LLDevException);
    // The exception comes from the port layer. HungUp confirms that the simulator, not a time-out,
    // ended the line.
    EXPECT_TRUE(m_sim.HungUp());
}

TEST_F(SimulatorTest, PacingKeepsTheLineRate) {
    // 57600 bit/s carry 5760 bytes a second: 65 records and the end (2114 bytes) take ~367 ms.
    // No answer comes sooner; a busy machine may hand one over later than the line would, so
    // the pace is that of the quickest of a few answers.
    const double line = 2114 / 5760.0;
    sim::SimFaults faults;
    faults.pacingBaud = 57600;
    m_sim.SetFaults(faults);
    m_port.SetTimeouts(2000, 2000);  // a pause of the busy machine is no end of the answer
    double quickest = 1e9;
    // Up to five answers are timed, stopping early once one comes within 30 ms of the line time.
    for (int answer = 0; answer < 5 && quickest > line + 0.03; ++answer) {
        Send({0x11, 0, 0, 0});
        uint8_t buffer[4096];
        size_t got = 0;
        const auto start = Clock::now();
        while (got < 2114) {
            // Exactly what is still due, so the last read ends with the last byte.
            const int32_t n = m_port.Read(
                buffer, static_cast<int32_t>(std::min<size_t>(sizeof buffer, 2114 - got)));
            ASSERT_GT(n, 0);
            got += static_cast<size_t>(n);
        }
        const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
        // Every answer, including slow ones, must take at least the line time minus 30 ms;
        // anything faster means pacing was skipped.
        EXPECT_GE(seconds, line - 0.03) << "answer " << answer;
        quickest = std::min(quickest, seconds);
    }
    EXPECT_NEAR(quickest, line, 0.03);
}

TEST_F(SimulatorTest, InterruptedAnswerIsFinishedUnlessToldToDrop) {
    const auto tracks = m_sim.Tracks();
    const Bytes answer =
        Concat(TrackBytes(tracks[0]), TrackEnd(sim::DeviceSimulator::Checksum(tracks[0])));
    for (const bool drop : {false, true}) {
        sim::SimFaults faults;
        faults.dropPendingAnswer = drop;
        m_sim.SetFaults(faults);
        // Counted before the command, so the wait below can tell when this answer and the 0x33
        // reply have both been sent.
        const uint64_t before = m_sim.AnswerBytes();
        Send({0x11, 0, 0, 0});
        uint8_t head[40];
        ASSERT_EQ(m_port.Read(head, sizeof head), 40);
        // The next command reaches the device while the client is not reading, as when it
        // sends a command without first reading the rest of the answer.
        Send({0x33});
        const auto end = Clock::now() + std::chrono::seconds(2);
        // Ends when the full track answer plus the one-byte 0x33 reply have been sent, or after 2
        // s, whichever comes first.
        while (m_sim.AnswerBytes() < before + answer.size() + 1 && Clock::now() < end) {
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        const Bytes rest = ReadAll();
        // With dropPendingAnswer, the 2074 unread bytes of the track answer are discarded and only
        // 0x02 follows. Without it, they arrive first and then 0x02.
        if (drop) {
            EXPECT_EQ(rest, Bytes{0x02});
        } else {
            EXPECT_EQ(rest, Concat(Bytes(answer.begin() + 40, answer.end()), {0x02}));
        }
    }
}

TEST_F(SimulatorTest, HostileFaultsShapeTheAnswer) {
    const auto tracks = m_sim.Tracks();
    Bytes table;
    for (const auto& t : tracks) {
        table.insert(table.end(), t.record.begin(), t.record.end());
    }
    const Bytes tableEnd(kTrackTableTerminator.begin(), kTrackTableTerminator.end());

    sim::SimFaults junk;
    // The same junk bytes are appended after every answer, short or long.
    junk.junkAfterAnswer = {0x01, 0xFF, 0xDD, 0x11, 0x00};
    m_sim.SetFaults(junk);
    EXPECT_EQ(Ask({0x33}), (Bytes{0x02, 0x01, 0xFF, 0xDD, 0x11, 0x00}));
    EXPECT_EQ(Ask({0xDD}), Concat(Concat(table, tableEnd), junk.junkAfterAnswer));

    // Noise in place of every record; the terminators and the true checksum still come.
    sim::SimFaults garbage;
    garbage.garbageRecords = true;
    m_sim.SetFaults(garbage);
    const Bytes noisyTable = Ask({0xDD});
    ASSERT_EQ(noisyTable.size(), table.size() + 12);
    // The 36 record bytes of the table are noise, yet the answer keeps its size and its 12-byte
    // terminator.
    EXPECT_NE(Bytes(noisyTable.begin(), noisyTable.begin() + 36), table);
    EXPECT_EQ(Bytes(noisyTable.begin() + 36, noisyTable.end()), tableEnd);
    const Bytes noisyTrack = Ask({0x11, 0, 0, 0});
    const Bytes records = TrackBytes(tracks[0]);
    // The track answer keeps its length and its end. The checksum sent is the stored track's own,
    // not one matching the noise.
    ASSERT_EQ(noisyTrack.size(), records.size() + 34);
    EXPECT_NE(Bytes(noisyTrack.begin(), noisyTrack.begin() + 64),
              Bytes(records.begin(), records.begin() + 64));
    EXPECT_EQ(
        Bytes(noisyTrack.begin() + static_cast<std::ptrdiff_t>(records.size()), noisyTrack.end()),
        TrackEnd(sim::DeviceSimulator::Checksum(tracks[0])));

    // One byte at a time: the 17 bytes of the marks take at least 16 gaps.
    sim::SimFaults slow;
    // 20 ms between bytes is below the 100 ms read time-out, so ReadAll still gets the whole
    // answer in one call.
    slow.byteIntervalMs = 20;
    m_sim.SetFaults(slow);
    const auto start = Clock::now();
    EXPECT_EQ(Ask({0x55}).size(), 17u);
    // 17 bytes have 16 gaps between them: at least 16 × 20 = 320 ms.
    EXPECT_GE(Clock::now() - start, std::chrono::milliseconds(16 * 20));

    // An endless table: the stored records, then more, and never the terminator.
    sim::SimFaults endless;
    endless.endlessTable = true;
    m_sim.SetFaults(endless);
    Send({0xDD});
    // 60000 bytes, or 5000 table records, are read; the test fails at once if a read ever times
    // out.
    Bytes got(12 * 5000);
    size_t filled = 0;
    while (filled < got.size()) {
        const int32_t n =
            m_port.Read(got.data() + filled, static_cast<int32_t>(got.size() - filled));
        ASSERT_GT(n, 0) << "the table ended after " << filled << " bytes";
        filled += static_cast<size_t>(n);
    }
    EXPECT_EQ(Bytes(got.begin(), got.begin() + 36), table);
    // Steps in 12-byte records, so a terminator anywhere in the stream at a record boundary would
    // be found.
    for (size_t at = 0; at < got.size(); at += 12) {
        ASSERT_NE(Bytes(got.begin() + static_cast<std::ptrdiff_t>(at),
                        got.begin() + static_cast<std::ptrdiff_t>(at + 12)),
                  tableEnd)
            << "record " << at / 12;
    }
}

// After a client that held the line for exclusive use is killed, another user can open it.
TEST(SimulatorLine, ExclusiveUseEndsWithTheClient) {
    sim::DeviceSimulator device;
    const std::string path = device.Start();
    // For root, opening the line ignores the exclusive flag; as root, the test opens it as uid
    // 65534 instead.
    const bool root = geteuid() == 0;
    if (root) {
        // Root passes the exclusive flag; the second open is made as an ordinary user.
        ASSERT_EQ(chmod(path.c_str(), 0666), 0);
    }
    int ready[2];
    ASSERT_EQ(pipe(ready), 0);
    const pid_t holder = fork();
    ASSERT_GE(holder, 0);
    // The holder opens the line, sets exclusive use with TIOCEXCL, and reports 1 or 0 through the
    // pipe. It then waits in pause() until it is killed.
    if (holder == 0) {
        const int fd = open(path.c_str(), O_RDWR | O_NOCTTY);
        const char ok = fd >= 0 && ioctl(fd, TIOCEXCL) == 0 ? 1 : 0;
        [[maybe_unused]] auto w = write(ready[1], &ok, 1);
        pause();
        _exit(0);
    }
    char ok = 0;
    ASSERT_EQ(read(ready[0], &ok, 1), 1);
    close(ready[0]);
    close(ready[1]);
    // The parent checks the holder's byte before testing, so a later EBUSY really comes from the
    // held line.
    ASSERT_EQ(ok, 1);

    // Opens the line as an ordinary user: 0 when it opened, else the error.
    const auto openAsUser = [&] {
        const pid_t child = fork();
        if (child == 0) {
            // 255 tells a failure to give up root apart from an open error, whose errno fits below
            // 128.
            if (root && (setgid(65534) != 0 || setuid(65534) != 0)) {
                _exit(255);
            }
            const int fd = open(path.c_str(), O_RDWR | O_NOCTTY);
            // The exit status carries the errno, masked to 7 bits; EBUSY is 16, so it comes back
            // unchanged.
            _exit(fd >= 0 ? 0 : (errno & 0x7F));
        }
        int status = 0;
        waitpid(child, &status, 0);
        // Returns -1 when the child did not exit normally, which matches no expected result.
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    };
    EXPECT_EQ(openAsUser(), EBUSY);  // while the holder lives, the line is its own

    // Killing the holder closes its descriptor. The retries below allow up to 2 s for the line to
    // become free.
    kill(holder, SIGKILL);
    int status = 0;
    waitpid(holder, &status, 0);
    int result = -1;
    const auto end = Clock::now() + std::chrono::seconds(2);
    while ((result = openAsUser()) == EBUSY && Clock::now() < end) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_EQ(result, 0) << std::strerror(result);
}

TEST(SimulatorScenario, DemoIsDeterministicAndPlausible) {
    BuildDeviceCharTable();
    sim::DeviceSimulator a;
    sim::DeviceSimulator b;
    // Two separate simulators load the scenario, so the checks below compare two independent
    // builds of it.
    a.LoadDemoScenario();
    b.LoadDemoScenario();
    const auto tracks = a.Tracks();
    const auto again = b.Tracks();
    ASSERT_EQ(tracks.size(), again.size());
    EXPECT_GE(tracks.size(), 6u);
    EXPECT_LE(tracks.size(), 8u);
    std::set<int> days;
    uint32_t page = 0;
    for (size_t i = 0; i < tracks.size(); ++i) {
        const auto& t = tracks[i];
        EXPECT_EQ(t.record, again[i].record);
        EXPECT_EQ(t.points, again[i].points);
        // The point count is record bytes 10 and 11, high byte first.
        const uint16_t count = static_cast<uint16_t>((t.record[10] << 8) | t.record[11]);
        EXPECT_EQ(count, t.points.size());
        EXPECT_GE(count, 200);
        EXPECT_LE(count, 2500);
        EXPECT_GE(t.record[9], 2);
        EXPECT_LE(t.record[9], 10);
        // Start pages are laid out back to back: each track takes ceil(count / 64) pages. For
        // example, 200 points take 4 pages, so the next track starts 4 pages later.
        EXPECT_EQ(sim::DeviceSimulator::StartPage(t.record), page);
        page += (count + 63) / 64;
        // Distinct values of record byte 0 are collected; at least three must occur across the
        // tracks.
        days.insert(t.record[0]);
        int top = 0;
        for (const auto& p : t.points) {
            const double lat = PositionLatitude(p.data());
            const double lon = PositionLongitude(p.data());
            ASSERT_GT(lat, 55.0);
            ASSERT_LT(lat, 56.5);
            ASSERT_GT(lon, 36.5);
            ASSERT_LT(lon, 38.8);
            // Altitude is point bytes 13 and 14, high byte first.
            const int altitude = (p[13] << 8) | p[14];
            ASSERT_GE(altitude, 80);
            ASSERT_LE(altitude, 3000);
            top = std::max(top, altitude);
            ASSERT_LE(p[16], 20);  // vertical speed, whole m/s
        }
        EXPECT_GT(top, 500) << "track " << i << " never climbed";
        // Starts and ends on the ground, standing or taxiing.
        EXPECT_LT((t.points.front()[11] << 8) | t.points.front()[12], 20);
        EXPECT_LT((t.points.back()[11] << 8) | t.points.back()[12], 20);
    }
    EXPECT_GE(days.size(), 3u);
    EXPECT_EQ(a.Marks().size(), 12u);
    EXPECT_EQ(a.Marks(), b.Marks());
}

TEST(SimulatorScenario, BigTrackDownloadsWhole) {
    BuildDeviceCharTable();
    const auto start = Clock::now();
    // 65535 is the largest count that fits in a record's two count bytes; building the track must
    // take under a second.
    sim::SimTrack big = sim::DeviceSimulator::MakeBigTrack(65535);
    EXPECT_LT(std::chrono::duration<double>(Clock::now() - start).count(), 1.0);
    ASSERT_EQ(big.points.size(), 65535u);
    sim::DeviceSimulator device;
    device.SetTracks({Track(10, 1), big});
    DeviceLink link;
    link.m_port.Open(device.Start(), 115200, 0, 8, 0);
    link.m_port.SetTimeouts(1000, 1000);
    ASSERT_EQ(link.ReadTrackTable().size(), 2u);
    // The 10-point track takes page 0, so the big track starts at page 1.
    EXPECT_EQ(link.m_tracks[1].StartPage(), 1u);
    const TrackEntry entry = link.DownloadTrack(1);
    EXPECT_EQ(entry.points.size(), 65535u);
    EXPECT_TRUE(entry.checksumOk);
    EXPECT_EQ(entry.points.back().bytes, big.points.back());
    // Progress reaches exactly 1.0 once all 65535 points, in 1024 pages, are in.
    EXPECT_DOUBLE_EQ(link.m_progress.load(), 1.0);
}

}  // namespace
