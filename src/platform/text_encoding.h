#pragma once
// Text in memory is UTF-8. Files made on Chinese Windows arrive in GBK; these
// helpers tell the two apart and convert.

#include <string>
#include <string_view>

namespace orvo::platform {

bool IsValidUtf8(std::string_view text);

// GBK (CP936, read as GB18030 which is a superset) to UTF-8. Bytes that do not
// convert become U+FFFD so that one bad byte never loses the rest of a file.
std::string GbkToUtf8(std::string_view gbk);
// UTF-8 to GBK; each character GBK cannot hold (and each broken UTF-8
// sequence) becomes one '?'.
std::string Utf8ToGbk(std::string_view utf8);

// Whether every byte belongs to a GBK (GB18030) character: ASCII, two bytes
// (lead 0x81-0xFE, trail 0x40-0xFE but not 0x7F) or four (lead, digit, lead, digit).
bool IsValidGbk(std::string_view text);

// How a file's bytes were read as UTF-8.
struct DecodedText {
    std::string text;
    bool gbk = false;         // read as GBK: valid GBK, not valid UTF-8
    size_t replaced = 0;      // bytes not valid UTF-8, each now U+FFFD
    size_t firstBadLine = 0;  // 1-based line of the first of them; 0 for none
};
// A leading byte-order mark dropped; valid UTF-8 as it is; else valid GBK
// converted; else UTF-8 with every byte that does not fit replaced.
DecodedText DecodeText(std::string_view bytes);

// UTF-8 text as it is, or GBK text converted to UTF-8 when it is not valid UTF-8.
std::string ToUtf8Guessing(std::string_view bytes);

constexpr std::string_view kUtf8Bom = "\xEF\xBB\xBF";

// Drops a leading UTF-8 byte-order mark.
std::string_view StripUtf8Bom(std::string_view text);

}  // namespace orvo::platform
