/*
 * Tells UTF-8 from GBK by byte structure and converts between them through iconv. DecodeText drops
 * a byte-order mark, then tries UTF-8, then GBK, then repairs the text character by character;
 * ToUtf8Guessing stops after the UTF-8 test and converts the rest as GBK. Both conversions run
 * through Convert, which writes a replacement where iconv stops and goes on behind it. No state is
 * kept between calls.
 */
#include "platform/text_encoding.h"

#include <iconv.h>

#include <cerrno>

namespace orvo::platform {

// Empty text is valid. Example: E4 B8 AD has a three-byte lead, so cp runs through 0x4, 0x138 and
// 0x4E2D and passes the range check.
bool IsValidUtf8(std::string_view text) {
    const auto* p = reinterpret_cast<const unsigned char*>(text.data());
    const auto* end = p + text.size();
    while (p < end) {
        unsigned char c = *p;
        size_t extra;
        uint32_t cp;
        if (c < 0x80) {
            ++p;
            continue;
        } else if ((c & 0xE0) == 0xC0) {
            extra = 1;
            cp = c & 0x1F;
        } else if ((c & 0xF0) == 0xE0) {
            extra = 2;
            cp = c & 0x0F;
        } else if ((c & 0xF8) == 0xF0) {
            extra = 3;
            cp = c & 0x07;
        } else {
            return false;
        }
        // The distance to the end counts the lead byte too, so 2 extra bytes need 3 left; text cut
        // inside a character is invalid.
        if (static_cast<size_t>(end - p) <= extra) return false;
        for (size_t i = 1; i <= extra; ++i) {
            if ((p[i] & 0xC0) != 0x80) return false;
            cp = (cp << 6) | (p[i] & 0x3F);
        }
        // Overlong forms, surrogates and values past U+10FFFF are not UTF-8.
        static const uint32_t kMin[] = {0, 0x80, 0x800, 0x10000};
        if (cp < kMin[extra] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return false;
        p += extra + 1;
    }
    return true;
}

namespace {

// Bytes of the UTF-8 character that starts at `p`, as far as they are there
// (at least 1): a lead byte's length, cut at the first byte that does not continue it.
size_t Utf8CharLength(const char* p, size_t left) {
    const auto lead = static_cast<unsigned char>(p[0]);
    size_t n = lead >= 0xF0 && lead <= 0xF7 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
    if (n > left) n = left;
    for (size_t i = 1; i < n; ++i) {
        if ((static_cast<unsigned char>(p[i]) & 0xC0) != 0x80) return i;
    }
    return n;
}

// `bad` replaces each input unit that does not convert: one byte of GBK, or
// one character of UTF-8 (`fromUtf8`).
std::string Convert(std::string_view in, const char* to, const char* from, std::string_view bad,
                    bool fromUtf8) {
    iconv_t cd = iconv_open(to, from);
    if (cd == reinterpret_cast<iconv_t>(-1)) return std::string(in);
    std::string out;
    // A two-byte GBK character mostly becomes three bytes of UTF-8, hence half as much again: 200
    // bytes reserve 316. It is only a hint; the string still grows when needed.
    out.reserve(in.size() * 3 / 2 + 16);
    char* src = const_cast<char*>(in.data());
    size_t srcLeft = in.size();
    char buf[4096];
    while (srcLeft > 0) {
        char* dst = buf;
        size_t dstLeft = sizeof buf;
        size_t r = iconv(cd, &src, &srcLeft, &dst, &dstLeft);
        // What was converted before iconv stopped is in buf even when it reports an error, so it
        // is kept before the error is handled.
        out.append(buf, static_cast<size_t>(dst - buf));
        if (r == static_cast<size_t>(-1)) {
            if (errno == E2BIG) continue;
            // EILSEQ or EINVAL (truncated sequence at the end): replace one unit and go on.
            out.append(bad);
            // iconv leaves src on the unit it refused. Skipping at least one byte lets the loop
            // end; a four-byte character that GBK lacks is skipped whole and costs one '?', not
            // four.
            const size_t skip = fromUtf8 ? Utf8CharLength(src, srcLeft) : 1;
            src += skip;
            srcLeft -= skip;
        }
    }
    iconv_close(cd);
    return out;
}

}  // namespace

std::string GbkToUtf8(std::string_view gbk) {
    return Convert(gbk, "UTF-8", "GB18030", "\xEF\xBF\xBD", false);
}

std::string Utf8ToGbk(std::string_view utf8) {
    return Convert(utf8, "GBK", "UTF-8", "?", true);
}

bool IsValidGbk(std::string_view text) {
    const auto* p = reinterpret_cast<const unsigned char*>(text.data());
    const auto* end = p + text.size();
    auto lead = [](unsigned char c) { return c >= 0x81 && c <= 0xFE; };
    auto digit = [](unsigned char c) { return c >= 0x30 && c <= 0x39; };
    while (p < end) {
        if (*p < 0x80) {
            ++p;
            continue;
        }
        if (!lead(*p) || end - p < 2) return false;
        // The second byte decides the length: digits (0x30-0x39) lie below 0x40, so the two-byte
        // and four-byte forms cannot be confused.
        if (p[1] >= 0x40 && p[1] <= 0xFE && p[1] != 0x7F) {
            p += 2;
        } else if (digit(p[1]) && end - p >= 4 && lead(p[2]) && digit(p[3])) {
            p += 4;
        } else {
            return false;
        }
    }
    return true;
}

namespace {

// Length of the valid UTF-8 character at `p`, or 0 when it is none.
size_t ValidUtf8At(const char* p, size_t left) {
    const size_t n = Utf8CharLength(p, left);
    return IsValidUtf8(std::string_view(p, n)) ? n : 0;
}

}  // namespace

DecodedText DecodeText(std::string_view bytes) {
    bytes = StripUtf8Bom(bytes);
    DecodedText out;
    // UTF-8 must be tried first, because Chinese UTF-8 often fits the GBK pattern as well: E4 B8
    // AD E6 96 87 also splits into three valid GBK pairs. Plain ASCII ends here too, with gbk
    // false.
    if (IsValidUtf8(bytes)) {
        out.text.assign(bytes);
        return out;
    }
    if (IsValidGbk(bytes)) {
        out.text = GbkToUtf8(bytes);
        out.gbk = true;
        return out;
    }
    out.text.reserve(bytes.size() + 16);
    size_t line = 1;
    for (size_t i = 0; i < bytes.size();) {
        const size_t n = ValidUtf8At(bytes.data() + i, bytes.size() - i);
        if (n == 0) {
            out.text.append("\xEF\xBF\xBD");
            // Only the first replacement records its line. For "a", a newline and a lone 0xFF,
            // line is 2 by then, so firstBadLine becomes 2 and replaced 1.
            if (out.replaced++ == 0) out.firstBadLine = line;
            ++i;
            continue;
        }
        if (bytes[i] == '\n') ++line;
        out.text.append(bytes.substr(i, n));
        i += n;
    }
    return out;
}

std::string ToUtf8Guessing(std::string_view bytes) {
    bytes = StripUtf8Bom(bytes);
    if (IsValidUtf8(bytes)) return std::string(bytes);
    return GbkToUtf8(bytes);
}

std::string_view StripUtf8Bom(std::string_view text) {
    if (text.size() >= 3 && static_cast<unsigned char>(text[0]) == 0xEF &&
        static_cast<unsigned char>(text[1]) == 0xBB && static_cast<unsigned char>(text[2]) == 0xBF)
        text.remove_prefix(3);
    return text;
}

}  // namespace orvo::platform
