#include "platform/text_encoding.h"

#include <gtest/gtest.h>

namespace orvo::platform {
namespace {

TEST(TextEncoding, Utf8Validation) {
    const std::pair<std::string, bool> cases[] = {
        {"plain ascii", true},
        {"遥信", true},
        {"\xF0\x9F\x98\x80", true},   // four-byte character
        {"\xD2\xA3\xD0\xC5", false},  // "遥信" in GBK
        {"\xC0\xAF", false},          // overlong '/'
        {"\xED\xA0\x80", false},      // surrogate
        {"\xE9\x81", false},          // cut short
        {std::string("a\0b", 3), true},
    };
    for (const auto& [text, valid] : cases) EXPECT_EQ(IsValidUtf8(text), valid) << text;
}

TEST(TextEncoding, GbkConvertsBothWays) {
    EXPECT_EQ(GbkToUtf8("\xD2\xA3\xD0\xC5,1"), "遥信,1");
    EXPECT_EQ(Utf8ToGbk("遥信,1"), "\xD2\xA3\xD0\xC5,1");
    EXPECT_EQ(ToUtf8Guessing("\xEF\xBB\xBF遥测"), "遥测");
    EXPECT_EQ(ToUtf8Guessing("\xD2\xA3\xB2\xE2"), "遥测");
    // One '?' per character GBK cannot hold, whatever its length in UTF-8.
    EXPECT_EQ(Utf8ToGbk("a\xF0\x9F\x98\x80"
                        "b"),
              "a?b");
    EXPECT_EQ(Utf8ToGbk("\xFF"
                        "b\xE9\x81"),
              "?b?");
    // A stray byte does not lose the rest of the text.
    EXPECT_EQ(GbkToUtf8("a\xFF"
                        "b"),
              "a\xEF\xBF\xBD"
              "b");
}

}  // namespace
}  // namespace orvo::platform
