// The CP56Time2a codec: the octets of a local time, and the time read back as
// received, impossible fields kept and marked invalid.

#include "iec60870/time_tags.h"

#include <gtest/gtest.h>

#include <array>
#include <vector>

#include "iec60870/point_format.h"

namespace orvo {
namespace {

// The weekday stands between day and hour, in the order of the date fields; swapping two int
// arguments would still compile.
platform::LocalTimeValue Local(int y, int mo, int d, int dow, int h, int mi, int s, int ms) {
    platform::LocalTimeValue t;
    t.year = static_cast<uint16_t>(y), t.month = static_cast<uint16_t>(mo);
    t.day = static_cast<uint16_t>(d), t.dayOfWeek = static_cast<uint16_t>(dow);
    t.hour = static_cast<uint16_t>(h), t.minute = static_cast<uint16_t>(mi);
    t.second = static_cast<uint16_t>(s), t.millisecond = static_cast<uint16_t>(ms);
    return t;
}

TEST(TimeTags, Cp56EncodesEachFieldIntoItsOctet) {
    using Tag = std::array<uint8_t, kCp56Size>;
    // Milliseconds and seconds share the first two octets: 12 s 345 ms is 12345 = 0x3039, sent as
    // 0x39, 0x30. The weekday sits in the top three bits of the day octet, so the 15th on weekday
    // 2 gives 15 | 0x40 = 0x4F. A year wraps modulo 128: 1970 - 2000 = -30, which becomes 98.
    const struct {
        platform::LocalTimeValue time;
        bool invalid, summer;
        Tag octets;  // ms (2, low first), minute | IV, hour | SU, day | weekday, month, year
    } cases[] = {
        {Local(2026, 12, 15, 2, 10, 5, 12, 345),
         false,
         false,
         {0x39, 0x30, 5, 10, 15 | (2 << 5), 12, 26}},
        // The largest millisecond count of a minute, the last day of a year.
        {Local(2026, 12, 31, 4, 23, 59, 59, 999),
         false,
         false,
         {0x5F, 0xEA, 59, 23, 31 | (4 << 5), 12, 26}},
        {Local(2000, 1, 1, 6, 0, 0, 0, 0), false, false, {0, 0, 0, 0, 1 | (6 << 5), 1, 0}},
        {Local(2099, 2, 28, 7, 0, 0, 0, 0), false, false, {0, 0, 0, 0, 28 | (7 << 5), 2, 99}},
        // The century is not carried: a year before 2000 wraps within 0..127.
        {Local(1970, 1, 1, 4, 0, 0, 0, 0), false, false, {0, 0, 0, 0, 1 | (4 << 5), 1, 98}},
        {Local(2026, 6, 1, 1, 8, 30, 0, 0), true, false, {0, 0, 0x80 | 30, 8, 1 | (1 << 5), 6, 26}},
        {Local(2026, 6, 1, 1, 8, 30, 0, 0), false, true, {0, 0, 30, 0x80 | 8, 1 | (1 << 5), 6, 26}},
        {Local(2026, 6, 1, 1, 8, 30, 0, 0),
         true,
         true,
         {0, 0, 0x80 | 30, 0x80 | 8, 1 | (1 << 5), 6, 26}},
    };
    for (const auto& c : cases) {
        Tag out{};
        // Many expected octets are 0, so a buffer left at zero would hide an octet the encoder
        // never wrote or only OR-ed bits into. The 0xAA filling makes either show.
        out.fill(0xAA);
        EncodeCp56Time2a(c.time, out.data(), c.invalid, c.summer);
        EXPECT_EQ(out, c.octets) << c.time.year << "-" << c.time.month << "-" << c.time.day;
    }
}

TEST(TimeTags, Cp56ReadsBackWhatWasEncoded) {
    // Summer time is set and invalid is not, so the text must end in SU alone.
    const platform::LocalTimeValue t = Local(2026, 12, 15, 2, 10, 5, 12, 345);
    std::array<uint8_t, kCp56Size> tag{};
    EncodeCp56Time2a(t, tag.data(), false, true);
    const PointTime read = ReadCp56Time2a(tag.data());
    EXPECT_EQ(PointTimeText(read), "2026-12-15 10:05:12.345 SU");
    // The weekday is not part of the text and needs its own check.
    EXPECT_EQ(read.dayOfWeek, 2);
}

TEST(TimeTags, Cp56ImpossibleFieldsAreKeptAndMarkedInvalid) {
    // Each limit is tried just past its end: minute 60, hour 24, month 0 and 13, day 0, and 0xEA60
    // = 60000 ms, which reads as second 60 and is not carried into the minute. The day is checked
    // against its month and year, so 29 February passes in 2024 while 30 February is marked. A
    // weekday of 0 alone does not make a tag invalid.
    const struct {
        std::vector<uint8_t> tag;  // ms (2), minute, hour, day | weekday, month, year
        const char* text;
    } cases[] = {
        {{0xDC, 0x05, 60, 0, 1, 13, 26}, "2026-13-01 00:60:01.500 IV"},
        {{0x00, 0x00, 0, 12, 30, 2, 26}, "2026-02-30 12:00:00.000 IV"},
        {{0x00, 0x00, 0, 12, 29, 2, 24}, "2024-02-29 12:00:00.000"},
        {{0x00, 0x00, 0, 24, 1, 1, 26}, "2026-01-01 24:00:00.000 IV"},
        {{0x60, 0xEA, 0, 0, 1, 1, 26}, "2026-01-01 00:00:60.000 IV"},  // 60000 ms
        {{0x00, 0x00, 0, 0, 0, 1, 26}, "2026-01-00 00:00:00.000 IV"},
        {{0x00, 0x00, 0, 0, 1, 0, 26}, "2026-00-01 00:00:00.000 IV"},
        {{0x00, 0x00, 0x80 | 5, 0x80 | 10, 15, 12, 26}, "2026-12-15 10:05:00.000 IV SU"},
        {{0x39, 0x30, 5, 0x80 | 10, 15 | (2 << 5), 12, 26}, "2026-12-15 10:05:12.345 SU"},
    };
    for (const auto& c : cases) {
        // The reader gets a bare pointer without a length, so each tag above must hold all seven
        // octets.
        const PointTime t = ReadCp56Time2a(c.tag.data());
        EXPECT_EQ(PointTimeText(t), c.text);
    }
}

}  // namespace
}  // namespace orvo
