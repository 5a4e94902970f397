// Text conversion: the UTF-8 check against an independent one, the GBK
// decoder, the guess between the two, and configuration text written and
// read back through the file boundary.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz_support.h"
#include "platform/text_encoding.h"

using namespace orvo;

namespace {

// Well-formed UTF-8 by the byte ranges of the Unicode standard (table 3-7).
bool WellFormedUtf8(std::string_view text) {
    const auto* p = reinterpret_cast<const unsigned char*>(text.data());
    const auto* end = p + text.size();
    auto in = [](unsigned char c, unsigned lo, unsigned hi) { return c >= lo && c <= hi; };
    while (p < end) {
        const unsigned char c = *p;
        const size_t left = static_cast<size_t>(end - p);
        if (c <= 0x7F) {
            p += 1;
        } else if (in(c, 0xC2, 0xDF)) {
            if (left < 2 || !in(p[1], 0x80, 0xBF)) return false;
            p += 2;
        } else if (in(c, 0xE0, 0xEF)) {
            unsigned lo = c == 0xE0 ? 0xA0 : 0x80, hi = c == 0xED ? 0x9F : 0xBF;
            if (left < 3 || !in(p[1], lo, hi) || !in(p[2], 0x80, 0xBF)) return false;
            p += 3;
        } else if (in(c, 0xF0, 0xF4)) {
            unsigned lo = c == 0xF0 ? 0x90 : 0x80, hi = c == 0xF4 ? 0x8F : 0xBF;
            if (left < 4 || !in(p[1], lo, hi) || !in(p[2], 0x80, 0xBF) || !in(p[3], 0x80, 0xBF))
                return false;
            p += 4;
        } else {
            return false;
        }
    }
    return true;
}

// What ReadConfigText gives for a file written by WriteConfigText: the text
// with CR LF as LF, and no byte-order mark.
std::string AfterFileRoundTrip(std::string_view text) {
    text = platform::StripUtf8Bom(text);
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') continue;
        out += text[i];
    }
    return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const std::string path = fuzz::ScratchConfigDir() + "text.txt";
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);

    const bool valid = platform::IsValidUtf8(bytes);
    if (valid != WellFormedUtf8(bytes)) fuzz::Fail("UTF-8 check disagrees");
    if (!WellFormedUtf8(platform::GbkToUtf8(bytes))) fuzz::Fail("GBK decoder output not UTF-8");

    const std::string guessed = platform::ToUtf8Guessing(bytes);
    if (!WellFormedUtf8(guessed)) fuzz::Fail("guessed text not UTF-8");
    const std::string_view body = platform::StripUtf8Bom(bytes);
    if (platform::IsValidUtf8(body) && guessed != body) fuzz::Fail("UTF-8 text changed");

    if (!CConfigMgr::WriteConfigText(path, std::string(bytes))) fuzz::Fail("cannot write");
    if (CConfigMgr::ReadConfigText(path) != AfterFileRoundTrip(bytes))
        fuzz::Fail("configuration text changed on a write and a read");
    return 0;
}
