// The wire constants against bytes written out here by hand, not by the simulator (which
// shares the program's constants): the table's end record, the track terminator and what it
// adds to the checksum, the command bytes and the start page sent.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "link/DeviceLink.h"
#include "tests/support/StubTransport.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Hands out the bytes given, in order, to the reads of answers (nothing is waiting before a
// command); keeps what was written.
class ScriptedLine : public StubTransport {
public:
    using Transport::Read;
    using Transport::Write;
    explicit ScriptedLine(Bytes bytes) : m_bytes(std::move(bytes)) {}
    int32_t Read(uint8_t* buffer, int32_t count) override { return Take(buffer, count); }
    int32_t ReadPending(uint8_t*, int32_t) override { return 0; }
    int32_t Write(const uint8_t* data, int32_t count) override {
        written.insert(written.end(), data, data + count);
        return count;
    }
    Bytes written;

private:
    int32_t Take(uint8_t* buffer, int32_t count) {
        int32_t n = 0;
        while (n < count && m_at < m_bytes.size()) {
            buffer[n++] = m_bytes[m_at++];
        }
        return n;
    }
    Bytes m_bytes;
    std::size_t m_at = 0;
};

Bytes Join(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const Bytes& p : parts) {
        out.insert(out.end(), p.begin(), p.end());
    }
    return out;
}

// 5 March 2013 09:00:00, start page 7, interval 5 s, 2 points.
const Bytes kRecord = {0x05, 0x03, 0x0D, 0x09, 0x00, 0x00, 0x00, 0x00, 0x07, 0x05, 0x00, 0x02};
const Bytes kTableEnd = {0xFF, 0xFF, 0xFF, 0xFF, 0xDD, 0xDD, 0xDD, 0xDD, 0xFF, 0xFF, 0xFF, 0xFF};
const Bytes kTrackEnd = {0xFF, 0xFF, 0xFF, 0xFF, 0x11, 0x11, 0x11, 0x11, 0xFF, 0xFF, 0xFF,
                         0xFF, 0x11, 0x11, 0x11, 0x11, 0xFF, 0xFF, 0xFF, 0xFF, 0x11, 0x11,
                         0x11, 0x11, 0xFF, 0xFF, 0xFF, 0xFF, 0x11, 0x11, 0x11, 0x11};

TEST(WireBytes, TableEndsAtItsEndRecordOnly) {
    const struct {
        const char* name;
        Bytes answer;
        std::size_t records;
    } cases[] = {
        {"one record", Join({kRecord, kTableEnd}), 1},
        {"empty table", kTableEnd, 0},
        // One byte off the end record is a record like any other.
        {"near end record",
         Join({{0xFF, 0xFF, 0xFF, 0xFF, 0xDD, 0xDD, 0xDD, 0xDD, 0xFF, 0xFF, 0xFF, 0xFE},
               kRecord,
               kTableEnd}),
         2},
        {"track end is no table end",
         Join({Bytes(kTrackEnd.begin(), kTrackEnd.begin() + 12), kTableEnd}), 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ScriptedLine line(c.answer);
        DeviceLink link;
        link.m_transport = &line;
        EXPECT_EQ(link.ReadTrackTable().size(), c.records);
        EXPECT_EQ(line.written, Bytes{0xDD});
    }
}

// The checksum: every byte of the point records, plus 1020 (0x03FC) for the terminator, as
// two bytes, high first.
TEST(WireBytes, TrackChecksumCountsTheTerminatorAs1020) {
    const Bytes point1(32, 0x01);  // sum 32
    Bytes point2(32, 0x00);
    point2[0] = 0xFF;
    point2[31] = 0x10;  // sum 271
    const struct {
        const char* name;
        Bytes answer;
        bool whole;
        std::size_t points;
    } cases[] = {
        // 32 + 271 + 1020 = 1323 = 0x052B
        {"two points", Join({point1, point2, kTrackEnd, {0x05, 0x2B}}), true, 2},
        {"sum one less", Join({point1, point2, kTrackEnd, {0x05, 0x2A}}), false, 2},
        {"bytes swapped", Join({point1, point2, kTrackEnd, {0x2B, 0x05}}), false, 2},
        // The terminator's own bytes add up to 4352, which is not what counts.
        {"terminator summed", Join({point1, point2, kTrackEnd, {0x13, 0x2F}}), false, 2},
        {"no points", Join({kTrackEnd, {0x03, 0xFC}}), true, 0},
        {"checksum cut short", Join({point1, point2, kTrackEnd, {0x05}}), false, 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ScriptedLine line(Join({kRecord, kTableEnd, c.answer}));
        DeviceLink link;
        link.m_transport = &line;
        ASSERT_EQ(link.ReadTrackTable().size(), 1u);
        const TrackEntry& entry = link.DownloadTrack(0);
        EXPECT_EQ(entry.checksumOk, c.whole);
        EXPECT_EQ(entry.points.size(), c.points);
        // The table command, then the track command with the start page, three bytes high first.
        EXPECT_EQ(line.written, (Bytes{0xDD, 0x11, 0x00, 0x00, 0x07}));
    }
}

// The command bytes of the settings and queries as they go on the line.
TEST(WireBytes, CommandBytes) {
    const struct {
        const char* name;
        void (*run)(DeviceLink&);
        Bytes written;
    } cases[] = {
        {"query", [](DeviceLink& l) { l.QueryDevice(); }, {0x33}},
        {"utc", [](DeviceLink& l) { l.SetUtcOffset(3, 30); }, {0xBB, 0x03, 0x1E}},
        {"anemometer",
         [](DeviceLink& l) { l.SendAnemometerCalibration(150, 100); },
         {0x22, 0x96, 0x64}},
        {"interval", [](DeviceLink& l) { l.SetTrackInterval(10); }, {0xCC, 0x0A}},
        {"marks", [](DeviceLink& l) { l.ReadMarks(); }, {0x55}},
        {"clear", [](DeviceLink& l) { l.ClearTrackMemory(); }, {0xEE}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ScriptedLine line({});
        DeviceLink link;
        link.m_transport = &line;
        try {
            c.run(link);
        } catch (const std::exception&) {
            // No answer on this line: only what was sent counts here.
        }
        EXPECT_EQ(line.written, c.written);
    }
}

}  // namespace
