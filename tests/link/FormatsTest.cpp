// Packed angles and positions, the device character table.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <iterator>
#include <limits>
#include <string>

#include "link/Cp1251.h"
#include "link/DataFormats.h"

namespace {

// Decoding takes degrees, then minutes, then a 16-bit fraction (high byte first) in
// ten-thousandths of a minute: degrees + minutes/60 + fraction/600000. For example, 37 2D 0D AC is
// 55 + 45/60 + 3500/600000 = 55.7558333. Nothing is range-checked: a minutes byte of 60 adds a
// whole degree.
TEST(DataFormats, DecodeAngleExamples) {
    struct Case {
        PackedAngle bytes;
        double degrees;
    };
    const Case cases[] = {
        {{0x37, 0x2D, 0x0D, 0xAC}, (55.0 + 45.0 / 60.0) + 3500.0 / 600000.0},
        {{0x25, 0x25, 0x01, 0x7C}, (37.0 + 37.0 / 60.0) + 380.0 / 600000.0},
        {{0x00, 0x00, 0x00, 0x00}, 0.0},
        {{0x0A, 0x3C, 0x00, 0x00}, 11.0},                // minutes 60 taken as they are
        {{0x00, 0x00, 0x00, 0x01}, 1.0 / 600000.0},      // one unit of the fraction
        {{0x00, 0x00, 0xFF, 0xFF}, 65535.0 / 600000.0},  // fraction above 9999
        {{0xFF, 0xFF, 0xFF, 0xFF}, (255.0 + 255.0 / 60.0) + 65535.0 / 600000.0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(DecodeAngle(c.bytes), c.degrees) << int(c.bytes[0]) << " " << int(c.bytes[1]);
        // The overload taking a pointer to four bytes gives the same value.
        EXPECT_EQ(DecodeAngle(c.bytes.data()), c.degrees);
    }
    EXPECT_NEAR(DecodeAngle(PackedAngle{0x37, 0x2D, 0x0D, 0xAC}), 55.7558333, 1e-7);
    EXPECT_NEAR(DecodeAngle(PackedAngle{0x25, 0x25, 0x01, 0x7C}), 37.6173, 1e-12);
}

TEST(DataFormats, EncodeAngleTruncatesAndWraps) {
    struct Case {
        double degrees;
        PackedAngle bytes;
    };
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const Case cases[] = {
        {55.7558, {0x37, 0x2D, 0x0D, 0x98}},
        {37.6173, {0x25, 0x25, 0x01, 0x7C}},
        {0.5, {0x00, 0x1E, 0x00, 0x00}},
        {60.0, {0x3C, 0x00, 0x00, 0x00}},
        {0.99999, {0x00, 0x3B, 0x27, 0x0A}},  // truncated, not rounded up to 1°
        // Ten-thousandths of a minute floored: 9999.994 stays 9999 (10000 lies outside the
        // format), 4.998 stays 4.
        {0.99999999, {0x00, 0x3B, 0x27, 0x0F}},
        {10.00000833, {0x0A, 0x00, 0x00, 0x04}},
        {55.75581166, {0x37, 0x2D, 0x0D, 0x9E}},
        {0.0, {0x00, 0x00, 0x00, 0x00}},
        {256.25, {0x00, 0x0F, 0x00, 0x00}},  // low 8 bits of the degrees
        {-1.5, {0xFE, 0x1E, 0x00, 0x00}},    // floor -2, then +30 minutes
        {nan, {0x00, 0x00, 0x00, 0x00}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(EncodeAngle(c.degrees), c.bytes) << c.degrees;
    }
}

// Decoding and encoding again gives the angle back or one unit of the fraction less (the
// fraction is truncated), never anything further off.
TEST(DataFormats, EncodeOfDecodeIsExactOrOneUnitBelow) {
    // 8 degree values × 7 minute values × 10000 fractions = 560000 round trips.
    int farOff = 0;
    for (int degrees : {0, 1, 2, 37, 55, 89, 179, 255}) {
        for (int minutes : {0, 1, 3, 29, 39, 45, 59}) {
            for (int fraction = 0; fraction <= 9999; ++fraction) {
                const PackedAngle a = {static_cast<uint8_t>(degrees), static_cast<uint8_t>(minutes),
                                       static_cast<uint8_t>(fraction >> 8),
                                       static_cast<uint8_t>(fraction & 0xFF)};
                const PackedAngle b = EncodeAngle(DecodeAngle(a));
                // The whole angle in fraction units: 600000 per degree and 10000 per minute. The
                // difference between two angles is then in units of the fraction.
                const auto units = [](const PackedAngle& p) {
                    return p[0] * 600000L + p[1] * 10000L + ((p[2] << 8) | p[3]);
                };
                const long diff = units(b) - units(a);
                // Every far-off case is counted, but only the first four are reported.
                if ((diff < -1 || diff > 0) && ++farOff < 5) {
                    ADD_FAILURE() << degrees << "° " << minutes << "' " << fraction << " off by "
                                  << diff;
                }
            }
        }
    }
    EXPECT_EQ(farOff, 0);
}

// Whole minutes that the double format holds a hair below the minute: the remainder is none,
// not a fraction of FF FF (6.5535 minutes too far).
TEST(DataFormats, EncodeWholeMinutesHeldAHairBelow) {
    // 37.65 is 37° and 39 minutes (0x27) exactly, and 4.35 is 4° 21' (0x15). The last case lies
    // closer to 38° than the 0.006 unit that the earlier 0.99999999 case still floors, so it is
    // expected to encode as 38° (0x26).
    struct Case {
        double degrees;
        PackedAngle bytes;
    };
    const Case cases[] = {
        {37.65, {0x25, 0x27, 0x00, 0x00}},  // 37° 39.0000'
        {2.05, {0x02, 0x03, 0x00, 0x00}},
        {4.35, {0x04, 0x15, 0x00, 0x00}},
        {37.99999999995, {0x26, 0x00, 0x00, 0x00}},  // a hair below 38°
    };
    for (const Case& c : cases) {
        EXPECT_EQ(EncodeAngle(c.degrees), c.bytes) << c.degrees;
    }
}

// Latitude takes the first four bytes and longitude the last four. 55.7558 and 37.6173 are whole
// numbers of fraction units, so they read back within 1e-9 despite the truncation.
TEST(DataFormats, PositionIsLatitudeThenLongitude) {
    const PackedPosition p = PackPosition(55.7558, 37.6173);
    const PackedPosition expected = {0x37, 0x2D, 0x0D, 0x98, 0x25, 0x25, 0x01, 0x7C};
    EXPECT_EQ(p, expected);
    EXPECT_NEAR(PositionLatitude(p.data()), 55.7558, 1e-9);
    EXPECT_NEAR(PositionLongitude(p.data()), 37.6173, 1e-9);
    const PackedPosition zero{};
    EXPECT_EQ(PositionLatitude(zero.data()), 0.0);
    EXPECT_EQ(PositionLongitude(zero.data()), 0.0);
}

// The table is usable before BuildDeviceCharTable is called, and building it leaves every entry
// unchanged.
TEST(DataFormats, DeviceCharTableReadyBeforeAndAfterBuild) {
    uint8_t before[256];
    std::copy(DeviceCharTable.begin(), DeviceCharTable.end(), before);
    BuildDeviceCharTable();
    EXPECT_TRUE(std::equal(before, before + 256, DeviceCharTable.begin()));

    struct Case {
        int code;
        int device;
    };
    const Case cases[] = {
        {0x00, 0x00}, {0x41, 0x41}, {0x7F, 0x7F}, {0x80, 0x00}, {0xC0, 0x41},
        {0xC1, 0xA0}, {0xB9, 0x00}, {0xA8, 0xA2}, {0xB8, 0xB5}, {0xB2, 0xD7},
        {0xEE, 0x6F}, {0xFF, 0xC7}, {0xDF, 0xB1}, {0xE0, 0x61},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(DeviceCharTable[c.code], c.device) << std::hex << c.code;
    }
    // Every code from 0xC0 to 0xFF maps to a non-zero device code.
    for (int code = 0xC0; code <= 0xFF; ++code) {
        EXPECT_NE(DeviceCharTable[code], 0) << "letter " << std::hex << code;
    }
    int coded = 0;
    for (int code = 0x80; code < 0xC0; ++code) {
        coded += DeviceCharTable[code] != 0;
    }
    EXPECT_EQ(coded, 3);  // Ё, ё and І only
}

// Every one of the 67 coded letters by value: the device's own codes, or the Latin letter of
// the same shape.
TEST(DataFormats, DeviceCodeOfEveryLetter) {
    const struct {
        const char* letter;  // UTF-8
        int device;
    } cases[] = {
        {"А", 0x41}, {"Б", 0xA0}, {"В", 0x42}, {"Г", 0xA1}, {"Д", 0xE0}, {"Е", 0x45}, {"Ж", 0xA3},
        {"З", 0xA4}, {"И", 0xA5}, {"Й", 0xA6}, {"К", 0x4B}, {"Л", 0xA7}, {"М", 0x4D}, {"Н", 0x48},
        {"О", 0x4F}, {"П", 0xA8}, {"Р", 0x50}, {"С", 0x43}, {"Т", 0x54}, {"У", 0xA9}, {"Ф", 0xAA},
        {"Х", 0x58}, {"Ц", 0xE1}, {"Ч", 0xAB}, {"Ш", 0xAC}, {"Щ", 0xE2}, {"Ъ", 0xAD}, {"Ы", 0xAE},
        {"Ь", 0x62}, {"Э", 0xAF}, {"Ю", 0xB0}, {"Я", 0xB1}, {"а", 0x61}, {"б", 0xB2}, {"в", 0xB3},
        {"г", 0xB4}, {"д", 0xE3}, {"е", 0x65}, {"ж", 0xB6}, {"з", 0xB7}, {"и", 0xB8}, {"й", 0xB9},
        {"к", 0xBA}, {"л", 0xBB}, {"м", 0xBC}, {"н", 0xBD}, {"о", 0x6F}, {"п", 0xBE}, {"р", 0x70},
        {"с", 0x63}, {"т", 0xBF}, {"у", 0x79}, {"ф", 0xE4}, {"х", 0x78}, {"ц", 0xE5}, {"ч", 0xC0},
        {"ш", 0xC1}, {"щ", 0xE6}, {"ъ", 0xC2}, {"ы", 0xC3}, {"ь", 0xC4}, {"э", 0xC5}, {"ю", 0xC6},
        {"я", 0xC7}, {"Ё", 0xA2}, {"ё", 0xB5}, {"І", 0xD7},
    };
    // Pins the row count, so adding or losing a row fails to compile.
    static_assert(std::size(cases) == 67);
    BuildDeviceCharTable();
    for (const auto& c : cases) {
        // Each letter has to become exactly one Windows-1251 byte; the ASSERT stops at the first
        // one that does not.
        const std::string code = Utf8ToCp1251(c.letter);
        ASSERT_EQ(code.size(), 1u) << c.letter;
        EXPECT_EQ(DeviceCharTable[static_cast<uint8_t>(code[0])], c.device) << c.letter;
    }
}

}  // namespace
