// The command actions of orvo-cli for every type: what each text becomes
// (kind, type, value, qualifier, select), and the texts refused with a reason.

#include <gtest/gtest.h>

#include <string>

#include "session/headless_action.h"

namespace orvo {
namespace {

// One text with every field it must give. The shortest forms show the defaults: "select:3:1" alone
// gives type 45 and qualifier 0.
struct GrammarCase {
    const char* text;
    HeadlessActionKind kind;
    // The type as sent, after the options: "time" raises it by 13 to the form with a time tag, so
    // 45 becomes 58, 47 becomes 60, 50 becomes 63 and 51 becomes 64.
    uint8_t ti;
    // A double holds a 32-bit pattern exactly, so 0xFFFF0000 compares as 4294901760.
    double value;
    // One field for what qu, ql, qpm, qpa and the number of a reset give. Left out, it is 0 for
    // select, direct and setpoint, 1 for param and 2 for "activate:1".
    uint8_t qualifier;
    bool select;
    // True in two rows only, a select and a setpoint without options; an option or another kind of
    // action makes it false.
    bool plain;
};

TEST(HeadlessActionTypes, EveryCommandForm) {
    using K = HeadlessActionKind;
    const GrammarCase cases[] = {
        {"select:3:1", K::Select, 45, 1, 0, false, true},
        {"select:3:2:type=46:qu=1", K::Select, 46, 2, 1, false, false},
        {"select:3:1:type=47:time", K::Select, 60, 1, 0, false, false},
        {"select:3:0:qu=3", K::Select, 45, 0, 3, false, false},
        {"direct:4:1:type=46:qu=31", K::Direct, 46, 1, 31, false, false},
        {"direct:4:1", K::Direct, 45, 1, 0, false, false},
        {"direct:4:1:time", K::Direct, 58, 1, 0, false, false},
        {"setpoint:2:12.5", K::Setpoint, 50, 12.5, 0, false, true},
        {"setpoint:2:-0.5:type=48:ql=5:select", K::Setpoint, 48, -0.5, 5, true, false},
        {"setpoint:2:-32768:type=49", K::Setpoint, 49, -32768, 0, false, false},
        {"setpoint:2:1.5:time", K::Setpoint, 63, 1.5, 0, false, false},
        {"setpoint:2:0xFFFF0000:type=51", K::Setpoint, 51, 4294901760.0, 0, false, false},
        {"setpoint:2:0x1:type=51:time", K::Setpoint, 64, 1, 0, false, false},
        {"read:16385", K::Read, 102, 0, 0, false, false},
        {"test", K::Test, 104, 0, 0, false, false},
        {"reset:1", K::Reset, 105, 0, 1, false, false},
        {"param:1:0.25:type=110", K::Param, 110, 0.25, 1, false, false},
        {"param:1:100:type=111:qpm=67", K::Param, 111, 100, 67, false, false},
        {"param:1:2.5", K::Param, 112, 2.5, 1, false, false},
        {"activate:1", K::Activate, 113, 0, 2, false, false},
        {"activate:0:qpa=1", K::Activate, 113, 0, 1, false, false},
    };
    for (const GrammarCase& c : cases) {
        SCOPED_TRACE(c.text);
        HeadlessAction a;
        std::string error;
        // On a failed parse the fields mean nothing, so the test stops here and prints the
        // parser's reason.
        ASSERT_TRUE(ParseHeadlessAction(c.text, a, error)) << error;
        EXPECT_EQ(a.kind, c.kind);
        EXPECT_EQ(a.spec.ti, c.ti);
        EXPECT_DOUBLE_EQ(a.spec.value, c.value);
        EXPECT_EQ(a.spec.qualifier, c.qualifier);
        EXPECT_EQ(a.select, c.select);
        EXPECT_EQ(a.plain, c.plain);
        EXPECT_EQ(a.spec.address, a.point);  // the base is added when it runs
    }
}

TEST(HeadlessActionTypes, RefusedWithTheReason) {
    // Many rows sit just past a limit: 32 where qu ends at 31, 128 where ql ends at 127, nine hex
    // digits where eight fit. The largest fraction is 1 - 1/32768 = 0.999969482421875, so a
    // setpoint of 1 is refused for type 48 while -1 lies in range.
    const struct {
        const char* text;
        const char* reason;  // a part of the error
    } cases[] = {
        {"select:3:0:type=46", "1 (off) or 2 (on)"},
        {"direct:3:3:type=47", "1 (lower) or 2 (higher)"},
        {"select:3:1:type=48", "type must be 45, 46 or 47"},
        {"select:3:1:qu=32", "qu must be 0..31"},
        {"select:3:1:bogus", "unknown option"},
        {"setpoint:2:1:type=48", "fraction from -1 to 0.999969482421875"},
        {"setpoint:2:0.5:type=49", "integer from -32768 to 32767"},
        {"setpoint:2:40000:type=49", "integer from -32768 to 32767"},
        {"setpoint:2:255:type=51", "0x and up to eight hex digits"},
        {"setpoint:2:0x100000000:type=51", "0x and up to eight hex digits"},
        {"setpoint:2:0x1:type=51:select", "neither select nor ql"},
        {"setpoint:2:1:ql=128", "ql must be 0..127"},
        {"setpoint:2:1:type=45", "type must be 48, 49, 50 or 51"},
        {"read", "unknown action"},
        {"read:x", "ADDRESS must be a point number"},
        {"reset:0", "QRP must be 1..255"},
        {"test:1", "unknown action"},
        {"param:1:0.5:qpm=0", "kind of parameter 1..4"},
        {"param:1:0.5:type=113", "type must be 110, 111 or 112"},
        {"activate:1:qpa=256", "qpa must be 0..255"},
        // Every option once: a second one would silently win.
        {"select:1:1:qu=31:qu=2", "qu is given twice"},
        {"select:1:2:type=46:type=47", "type is given twice"},
        {"direct:1:1:time:time", "time is given twice"},
        {"setpoint:1:1:select:select", "select is given twice"},
        {"param:1:0.5:qpm=1:qpm=2", "qpm is given twice"},
        {"activate:1:qpa=1:qpa=2", "qpa is given twice"},
        // Numbers as every argument: no sign, no leading zero.
        {"select:01:1", "POINT must be a point number"},
        {"select:+1:1", "POINT must be a point number"},
        {"select:1e3:1", "POINT must be a point number"},
        {"read:+16385", "ADDRESS must be a point number"},
        {"select:1:01", "VALUE must be 0 or 1"},
        {"select:1:1.0", "VALUE must be 0 or 1"},
        {"select:1:1:qu=01", "qu must be a decimal whole number"},
        {"reset:+1", "QRP must be a decimal whole number"},
        // No empty field and no blank, each named as such.
        {"select:1:1:", "nothing after the last ':'"},
        {"select::1", "nothing between two ':'"},
        {":gi", "nothing before the first ':'"},
        {"select:1:1:type=46 ", "a blank in \"type=46 \""},
        {"select:1:1 ", "a blank in \"1 \""},
        {"gi ", "a blank in \"gi \""},
        // 32 bits only as 0x and hex digits, as in the setpoint dialog.
        {"setpoint:2:123:type=51", "0x and up to eight hex digits"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        // A fresh action and error for every row, so nothing from the row before can satisfy the
        // checks.
        HeadlessAction a;
        std::string error;
        EXPECT_FALSE(ParseHeadlessAction(c.text, a, error));
        // The error is searched for a part of the reason, so the wording around it may change, but
        // a text refused for another cause than the one named still fails.
        EXPECT_NE(error.find(c.reason), std::string::npos) << error;
    }
}

}  // namespace
}  // namespace orvo
