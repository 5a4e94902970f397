// The texts of a point value, its quality, cause and time tag.

#include "iec60870/point_format.h"

#include <gtest/gtest.h>

namespace orvo {
namespace {

// Each kind of value the device sends, and the confirmed commands of the
// control tables, as the tables have always shown them.
TEST(PointFormat, ValueTextsOfEveryKind) {
    using K = PointValueKind;
    // For a Command the typeId decides the wording as well as the kind: value 1 reads "1(合)" under
    // type 45 but "1(降)" under 47, and setpoints print with five decimals (48), as an integer
    // (49), with three decimals (50) or as eight hex digits (51).
    const struct {
        K kind;
        uint8_t typeId;
        double value;
        const char* text;
    } cases[] = {
        {K::None, 0, 5, ""},
        {K::Single, 1, 1, "1"},
        {K::Double, 3, 2, "2"},
        {K::Double, 3, 3, "3"},
        {K::Step, 5, -64, "-64"},
        {K::Bitstring, 7, 0xFFFF, "0x0000FFFF"},
        {K::Bitstring, 7, 0xFFFFFFFFu, "0xFFFFFFFF"},
        {K::Events, 18, 0x05, "0x05"},
        {K::Normalised, 9, -32768, "-32768"},
        {K::Scaled, 11, 1234, "1234"},
        {K::Float, 13, 12.5, "12.500"},
        {K::Float, 13, static_cast<float>(0.1), "0.100"},
        {K::Counter, 15, -2147483648.0, "-2147483648"},
        {K::Command, 45, 1, "1(合)"},
        {K::Command, 58, 0, "0(分)"},
        {K::Command, 46, 2, "2(合)"},
        {K::Command, 47, 1, "1(降)"},
        {K::Command, 48, 0.5, "0.50000"},
        {K::Command, 49, -7, "-7"},
        {K::Command, 50, 12.5, "12.500"},
        {K::Command, 51, 0xFFFF, "0x0000FFFF"},
    };
    for (const auto& c : cases) {
        // A fresh update for each case, so no field of the case before can leak into the text.
        PointUpdate u;
        u.valueKind = c.kind;
        u.typeId = c.typeId;
        u.value = c.value;
        EXPECT_EQ(PointValueText(u), c.text) << int{c.typeId} << " " << c.value;
        // The string and the FormatPointValue() route must agree on every case.
        EXPECT_EQ(FormatPointValue(u).View(), c.text);
    }
}

TEST(PointFormat, CauseTextsNumberAndName) {
    // Only the low six bits name the cause: 0x47 is 0x40 | 7 and reads as 7. A cause without a
    // name shows its bare number, and 0 shows nothing.
    const struct {
        uint8_t cause;
        const char* text;
    } cases[] = {{0, ""},
                 {3, "3 突发"},
                 {20, "20 响应总召唤"},
                 {22, "22 响应第2组召唤"},
                 {41, "41 响应第4组计数量召唤"},
                 {0x47, "7 激活确认"},
                 {63, "63"}};
    for (const auto& c : cases) EXPECT_EQ(CauseText(c.cause), c.text) << int{c.cause};
}

TEST(PointFormat, TimeShownAsReceivedWithItsMarks) {
    // Without TIME_PRESENT the text is empty, whatever the other fields hold.
    PointTime t;
    EXPECT_EQ(PointTimeText(t), "");
    // The second field counts milliseconds within the minute, seconds included: 59999 reads as
    // 59.999.
    t = {2026, 59999, 12, 31, 4, 23, 59, TIME_PRESENT};
    EXPECT_EQ(PointTimeText(t), "2026-12-31 23:59:59.999");
    t = {2026, 1500, 13, 1, 0, 0, 60, TIME_PRESENT | TIME_INVALID | TIME_SUMMER};
    EXPECT_EQ(PointTimeText(t), "2026-13-01 00:60:01.500 IV SU");
}

}  // namespace
}  // namespace orvo
