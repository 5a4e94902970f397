/*
 * Checks the conversions between UTF-8 and GBK: validation, one-way conversion in each direction,
 * and decoding that has to work out which of the two encodings it was given. The cases write GBK
 * and damaged input as escaped bytes, while the Chinese literals stand for their UTF-8 form. The
 * decoding table also pins what is reported beside the text: the encoding chosen, the number of
 * replacements and the line of the first one.
 */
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

TEST(TextEncoding, DecodingTellsGbkFromUtf8WithABadByte) {
    const struct {
        const char* name;
        std::string bytes;
        std::string text;
        bool gbk;
        size_t replaced;
        size_t firstBadLine;
    } cases[] = {
        {"ASCII", "a,b\n", "a,b\n", false, 0, 0},
        {"mark dropped", "\xEF\xBB\xBF遥测", "遥测", false, 0, 0},
        {"GBK", "\xD2\xA3\xB2\xE2\n", "遥测\n", true, 0, 0},
        {"GB18030 four-byte", "\x81\x30\x81\x30", "\xC2\x80", true, 0, 0},
        {"UTF-8, bad byte on line 2", "遥测\nx\xFFy\n", "遥测\nx\xEF\xBF\xBDy\n", false, 1, 2},
        {"UTF-8 cut short at the end", "a\n遥\xE6\xB5", "a\n遥\xEF\xBF\xBD\xEF\xBF\xBD", false, 2,
         2},
        {"GBK lead without its trail", "\xD2\xA3\xB2", "\xD2\xA3\xEF\xBF\xBD", false, 1, 1},
    };
    for (const auto& c : cases) {
        const DecodedText d = DecodeText(c.bytes);
        EXPECT_EQ(d.text, c.text) << c.name;
        EXPECT_EQ(d.gbk, c.gbk) << c.name;
        EXPECT_EQ(d.replaced, c.replaced) << c.name;
        EXPECT_EQ(d.firstBadLine, c.firstBadLine) << c.name;
    }
    EXPECT_TRUE(IsValidGbk("\xD2\xA3 a"));
    // 7F lies outside the GBK trail byte range although D2 is a good lead; in the next line FF
    // fails as a lead.
    EXPECT_FALSE(IsValidGbk("\xD2\x7F"));
    EXPECT_FALSE(IsValidGbk("\xFF\x40"));
}

}  // namespace
}  // namespace orvo::platform
