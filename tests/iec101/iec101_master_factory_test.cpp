/*
 * Passes logged frame lines to ClassifyIec101FrameLine and checks the type, cause and direction it
 * reads back, or that it returns nothing for fixed frames, lines cut off too early and other text.
 */
#include "iec101/iec101_master_factory.h"

#include <gtest/gtest.h>

namespace orvo {
namespace {

TEST(Iec101FrameLine, ClassifiesVariableFramesInBothDirections) {
    // The type's position depends on linkAddrLen: with two address octets it is the eighth byte
    // (64 hex, 100), with one the seventh (2D hex, 45). The cause octet is compared whole, so 47
    // hex keeps its negative bit.
    const struct {
        const char* line;
        int linkAddrLen;
        int ti, cot;  // 0, 0: not classified
        bool sent;
    } cases[] = {
        {"[2026-01-01 00:00:00.000] 接收>> 68 0C 0C 68 08 01 00 64 01 07 00 01 00 00 00 14 D2 16 ",
         2, 100, 7, false},
        {"[2026-01-01 00:00:00.000] 接收>> 68 0B 0B 68 08 01 2D 01 47 00 01 00 01 60 81 3C 16 ", 1,
         45, 0x47, false},
        {"[2026-01-01 00:00:00.000] 接收>> 10 0B 01 00 0C 16 ", 2, 0, 0, false},
        {"[2026-01-01 00:00:00.000] 发送>> 68 0C 0C 68 73 01 00 64 01 06 00 01 00 00 00 14 ", 2,
         100, 6, true},
        {"[2026-01-01 00:00:00.000] 接收>> 68 0C 0C", 2, 0, 0, false},
        {"收到 S帧, 对方确认序号: 3", 2, 0, 0, false},
    };
    for (const auto& c : cases) {
        auto seen = ClassifyIec101FrameLine(c.line, c.linkAddrLen);
        if (c.ti == 0) {
            EXPECT_FALSE(seen.has_value()) << c.line;
        } else {
            ASSERT_TRUE(seen.has_value()) << c.line;
            EXPECT_EQ(seen->ti, c.ti) << c.line;
            EXPECT_EQ(seen->cot, c.cot) << c.line;
            EXPECT_EQ(seen->sent, c.sent) << c.line;
        }
    }
}

}  // namespace
}  // namespace orvo
