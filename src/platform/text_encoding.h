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

// UTF-8 text as it is, or GBK text converted to UTF-8 when it is not valid UTF-8.
std::string ToUtf8Guessing(std::string_view bytes);

// Drops a leading UTF-8 byte-order mark.
std::string_view StripUtf8Bom(std::string_view text);

}  // namespace orvo::platform
