// Information objects: three-octet time tags completed from the local clock,
// and the value texts the point tables show.

#include "iec60870/information_objects.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <random>

#include "iec60870/point_format.h"

namespace orvo {
namespace {

TEST(TimeTags, Cp24TakesTheNearestHourOfTheLocalClock) {
    auto local = [](int y, int mo, int d, int h, int mi, int s, int ms) {
        platform::LocalTimeValue t;
        t.year = static_cast<uint16_t>(y), t.month = static_cast<uint16_t>(mo);
        t.day = static_cast<uint16_t>(d), t.hour = static_cast<uint16_t>(h);
        t.minute = static_cast<uint16_t>(mi), t.second = static_cast<uint16_t>(s);
        t.millisecond = static_cast<uint16_t>(ms);
        return t;
    };
    const struct {
        platform::LocalTimeValue now;
        std::vector<uint8_t> tag;  // ms (2), minute
        const char* text;
        int dayOfWeek;
    } cases[] = {
        // Earlier in the same hour.
        {local(2026, 12, 15, 10, 5, 30, 0), {0x39, 0x30, 4}, "2026-12-15 10:04:12.345", 2},
        // Up to a minute ahead of the local clock is still this hour.
        {local(2026, 12, 15, 10, 5, 30, 0), {0x10, 0x27, 6}, "2026-12-15 10:06:10.000", 2},
        // Received just after the hour: the tag is from the hour before,
        // across the turn of the year.
        {local(2027, 1, 1, 0, 0, 10, 0), {0x98, 0xE9, 59}, "2026-12-31 23:59:59.800", 4},
        // The device's clock slightly ahead at the turn of the hour.
        {local(2026, 2, 28, 23, 59, 59, 800), {0x2C, 0x01, 0}, "2026-03-01 00:00:00.300", 7},
        // An impossible minute: the local hour, marked invalid.
        {local(2026, 12, 15, 10, 5, 30, 0), {0x00, 0x00, 61}, "2026-12-15 10:61:00.000 IV", 2},
        {local(2026, 12, 15, 10, 5, 30, 0),
         {0x00, 0x00, 0x80 | 3},
         "2026-12-15 10:03:00.000 IV",
         2},
    };
    for (const auto& c : cases) {
        const PointTime t = ReadCp24Time2a(c.tag.data(), c.now);
        EXPECT_EQ(PointTimeText(t), c.text);
        EXPECT_EQ(t.dayOfWeek, c.dayOfWeek) << c.text;
        EXPECT_TRUE(t.flags & TIME_CP24);
    }
}

// Short floats are formatted without printf; their text must still be
// printf's "%.3f" to the last digit, ties to even included.
TEST(ValueTexts, ShortFloatsReadAsPrintfWouldShowThem) {
    std::vector<uint32_t> patterns;
    std::mt19937 random(2026);
    for (int i = 0; i < 20000; ++i) patterns.push_back(random());
    for (int k = -4000; k <= 4000; ++k) {  // k / 2000: exact halves of a thousandth
        const float f = static_cast<float>(k) / 2000.0f;
        uint32_t bits;
        std::memcpy(&bits, &f, sizeof bits);
        patterns.push_back(bits);
    }
    for (uint32_t special : {0x00000000u, 0x80000000u, 0x00000001u, 0x7F7FFFFFu, 0xFF7FFFFFu,
                             0x7F800000u, 0xFF800000u, 0x7FC00000u, 0x4B800000u, 0x5A000000u}) {
        patterns.push_back(special);
    }
    std::vector<uint8_t> body;
    for (uint32_t bits : patterns) {
        body.insert(body.end(), {0x01, 0x40, 0x00});
        for (int i = 0; i < 4; ++i) body.push_back(static_cast<uint8_t>(bits >> (8 * i)));
        body.push_back(0x00);
    }
    DecodedObjects decoded;
    const DecodeOutcome outcome = DecodeInformationObjects(
        *FindInfoObjectType(13), ObjectLayout{3, false}, false, static_cast<int>(patterns.size()),
        3, body.data(), static_cast<int>(body.size()), PointBases{}, decoded.points,
        decoded.details);
    ASSERT_EQ(outcome.objects, static_cast<int>(patterns.size()));
    int differing = 0;
    for (size_t i = 0; i < patterns.size(); ++i) {
        float f;
        std::memcpy(&f, &patterns[i], sizeof f);
        char expected[64];
        std::snprintf(expected, sizeof expected, "%.3f", static_cast<double>(f));
        const PointUpdate& u = decoded.points[i];
        // The float itself travels, its text made from it once shown.
        const bool same = u.valueKind == PointValueKind::Float &&
                          (u.value == static_cast<double>(f) || (u.value != u.value && f != f));
        if ((!same || std::strcmp(FormatPointValue(u).c_str(), expected) != 0) &&
            ++differing <= 5) {
            ADD_FAILURE() << std::hex << patterns[i] << ": " << FormatPointValue(u).c_str()
                          << " instead of " << expected;
        }
    }
    EXPECT_EQ(differing, 0);
}

}  // namespace
}  // namespace orvo
