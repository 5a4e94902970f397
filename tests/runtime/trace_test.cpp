/*
 * Checks the text of trace lines and where they end up. Two tests inspect what FormatTraceLine
 * returns; the other two inspect the lines a CaptureDebugOutput collects while it is in scope.
 * Outer and Inner are traced calls whose nesting must show as indentation. The fixed clock is set
 * for a single line and handed back before that line is checked, so the other lines do not depend
 * on it.
 */
#include "runtime/trace.h"

#include <gtest/gtest.h>

#include <cstring>
#include <regex>
#include <thread>

#include "platform/debug_output.h"
#include "platform/local_time.h"

namespace orvo {
namespace {

// The message part of a trace line: what follows the level tag.
std::string MessageOf(const std::string& line, const char* tag) {
    auto pos = line.find(tag);
    if (pos == std::string::npos) return "<no tag in: " + line + ">";
    std::string rest = line.substr(pos + std::strlen(tag));
    if (!rest.empty() && rest.back() == '\n') rest.pop_back();
    return rest;
}

void Inner() {
    TraceScope scope("Demo::Inner");
}
void Outer() {
    TraceScope scope("Demo::Outer");
    Inner();
    TraceLine(TRACE_INFO, "inside");
}

TEST(Trace, LineFormatHasPidThreadTimeAndTag) {
    platform::SetLocalTimeSource([] {
        platform::LocalTimeValue t;
        t.year = 2026, t.month = 3, t.day = 4, t.hour = 5, t.minute = 6, t.second = 7;
        t.millisecond = 8;
        return t;
    });
    std::string line = FormatTraceLine(TRACE_ERR, "boom");
    platform::SetLocalTimeSource({});
    // The clock's single digits must come out padded: month 3 as 03, millisecond 8 as 008.
    std::regex shape(R"(^\[\d{5,}-0x[0-9a-f]{8}\]\[2026-03-04 05:06:07:008\]ERR :  boom$)");
    EXPECT_TRUE(std::regex_match(line, shape)) << line;

    const std::pair<int, const char*> tags[] = {{0, "ERR :  "}, {1, "WORN:  "}, {2, "INFO:  "},
                                                {3, "FUNC:  "}, {4, "BIN :  "}, {9, "    :"}};
    for (auto [level, tag] : tags) {
        // With a text of one character, the last strlen(tag) + 1 characters are exactly the tag
        // and the x: 7 + 1 = 8 for ERR. Level 9 has no name and gets the blank tag.
        std::string l = FormatTraceLine(level, "x");
        EXPECT_EQ(l.substr(l.size() - std::strlen(tag) - 1), std::string(tag) + "x") << level;
    }
}

TEST(Trace, LongTextIsCutTo16383Characters) {
    // The limit covers the whole line, prefix included, so fewer than 16383 of the letters remain.
    std::string line = FormatTraceLine(TRACE_INFO, std::string(20000, 'a'));
    EXPECT_EQ(line.size(), 16383u);
}

TEST(Trace, NestedScopesIndentPerThread) {
    // Must exist before the thread starts, or its first lines would be lost.
    platform::CaptureDebugOutput capture;
    std::thread other([] {
        TraceScope a("Other::A");
        TraceScope b("Other::B");
        TraceLine(TRACE_INFO, "deep");
    });
    Outer();
    // Joined before the lines are read, so that both of its scopes have written their closing
    // lines.
    other.join();

    std::vector<std::string> mine, theirs;
    for (const auto& line : capture.Lines()) {
        // The two threads may interleave in any way. Their lines are therefore sorted apart by
        // name, and only the order within each thread is compared.
        std::string msg = line.find("FUNC:  ") != std::string::npos ? MessageOf(line, "FUNC:  ")
                                                                    : MessageOf(line, "INFO:  ");
        (msg.find("Other::") != std::string::npos || msg.find("deep") != std::string::npos ? theirs
                                                                                           : mine)
            .push_back(msg);
    }
    EXPECT_EQ(mine,
              (std::vector<std::string>{">Demo::Outer()", "    >Demo::Inner()",
                                        "    <Demo::Inner()", "    inside", "<Demo::Outer()"}));
    EXPECT_EQ(theirs, (std::vector<std::string>{">Other::A()", "    >Other::B()", "        deep",
                                                "    <Other::B()", "<Other::A()"}));
    EXPECT_EQ(TraceDepth(), 0);
}

TEST(Trace, NothingIsWrittenWhileOff) {
    std::vector<std::string> lines;
    {
        platform::CaptureDebugOutput capture;
        TraceLine(TRACE_INFO, "on");
        // Copied inside the block, because the capture ends at the brace.
        lines = capture.Lines();
    }
    TraceLine(TRACE_INFO, "off");  // no sink: must not crash, must not be captured anywhere
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_FALSE(TraceEnabled());
}

}  // namespace
}  // namespace orvo
