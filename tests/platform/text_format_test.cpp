#include "platform/text_format.h"

#include <gtest/gtest.h>

#include <string>

namespace orvo::platform {
namespace {

TEST(TextFormat, WritesTextsOfAnyLength) {
    EXPECT_EQ(Format("%s", ""), "");
    EXPECT_EQ(Format("点号=%d 值=%.3f", 7, 1.5), "点号=7 值=1.500");
    // Around the stack buffer's size, and far beyond it: never cut.
    for (size_t n : {254u, 255u, 256u, 257u, 5000u}) {
        const std::string long_(n, 'x');
        const std::string text = Format("[%s]", long_.c_str());
        EXPECT_EQ(text.size(), n + 2);
        EXPECT_EQ(text, "[" + long_ + "]");
    }
}

}  // namespace
}  // namespace orvo::platform
