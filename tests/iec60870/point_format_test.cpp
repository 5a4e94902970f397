// Quality, cause and time-tag texts of a point value.

#include "iec60870/point_format.h"

#include <gtest/gtest.h>

namespace orvo {
namespace {

TEST(PointFormat, CauseTextsNumberAndName) {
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
    PointTime t;
    EXPECT_EQ(PointTimeText(t), "");
    t = {2026, 59999, 12, 31, 4, 23, 59, TIME_PRESENT};
    EXPECT_EQ(PointTimeText(t), "2026-12-31 23:59:59.999");
    t = {2026, 1500, 13, 1, 0, 0, 60, TIME_PRESENT | TIME_INVALID | TIME_SUMMER};
    EXPECT_EQ(PointTimeText(t), "2026-13-01 00:60:01.500 IV SU");
}

}  // namespace
}  // namespace orvo
