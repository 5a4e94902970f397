/*
 * Turns numeric point values, causes and time tags into display text. Values are written into a
 * fixed buffer by a writer chosen from the value kind, and the string version merely copies that
 * buffer. Each writer must leave both the size and the terminating zero set, since the buffer is
 * read either way.
 */
#include "iec60870/point_format.h"

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <cstring>

#include "iec60870/asdu_types.h"
#include "iec60870/command_checks.h"
#include "iec60870/command_encoding.h"

namespace orvo {

namespace {

// `n` may be at most 63, leaving room for the terminator.
void Put(PointValueChars& out, const char* text, size_t n) {
    std::memcpy(out.text, text, n);
    out.size = static_cast<uint8_t>(n);
    out.text[n] = '\0';
}
void PutInt(PointValueChars& out, int64_t v) {
    // to_chars writes no terminator, so one byte is held back for it; a 64-bit integer needs at
    // most 20 characters.
    char* end = std::to_chars(out.text, out.text + sizeof out.text - 1, v).ptr;
    *end = '\0';
    out.size = static_cast<uint8_t>(end - out.text);
}
void PutHex(PointValueChars& out, uint32_t v, int digits) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    char text[12] = {'0', 'x'};
    // Takes the highest digit first, with leading zeros: 5 in two digits gives "0x05".
    for (int i = 0; i < digits; ++i) text[2 + i] = kHex[(v >> (4 * (digits - 1 - i))) & 0x0F];
    Put(out, text, static_cast<size_t>(2 + digits));
}
// "%.3f" of a single. The value times 1000 is rounded exactly as printf does
// (to nearest, ties to even) in integer arithmetic, which costs a fraction of
// a general formatter; very large values and NaN or infinity take the general one.
void PutFloat(PointValueChars& out, float f) {
    uint32_t bits;
    std::memcpy(&bits, &f, sizeof bits);
    const bool negative = (bits >> 31) != 0;
    const int exponent = static_cast<int>((bits >> 23) & 0xFF);
    const uint32_t fraction = bits & 0x7FFFFF;
    // Exponent 178 means a shift of 28. A mantissa times 1000 stays below 2^34, so shifts up to 28
    // fit in 64 bits and larger ones go to the general formatter.
    if (exponent == 0xFF || exponent > 150 + 28) {
        // At most 39 digits before the point for a single, well within the field.
        auto r = std::to_chars(out.text, out.text + sizeof out.text - 1, static_cast<double>(f),
                               std::chars_format::fixed, 3);
        if (r.ec != std::errc{}) return Put(out, "?", 1);
        *r.ptr = '\0';
        out.size = static_cast<uint8_t>(r.ptr - out.text);
        return;
    }
    // value = mantissa * 2^power; thousandths = mantissa * 1000 * 2^power (< 2^62).
    const uint64_t mantissa = exponent == 0 ? fraction : (fraction | 0x800000u);
    // Subnormals use the scale of exponent 1 but lack the implicit leading bit.
    const int power = (exponent == 0 ? 1 : exponent) - 150;
    const uint64_t scaled = mantissa * 1000;
    uint64_t thousandths;
    if (power >= 0) {
        thousandths = scaled << power;
    } else if (-power > 40) {
        thousandths = 0;  // below half a thousandth
    } else {
        const int shift = -power;
        thousandths = scaled >> shift;
        const uint64_t rest = scaled & ((uint64_t{1} << shift) - 1);
        const uint64_t half = uint64_t{1} << (shift - 1);
        // Exact halves go to the even neighbour: 0.0625 is 62.5 thousandths and shows 0.062, while
        // 0.1875 is 187.5 and shows 0.188.
        if (rest > half || (rest == half && (thousandths & 1) != 0)) ++thousandths;
    }
    char* p = out.text;
    // The sign comes from the bit, not the rounded number, so -0.0001 shows "-0.000" as printf
    // would.
    if (negative) *p++ = '-';
    // The five bytes held back take the point, three decimals and the terminator.
    p = std::to_chars(p, out.text + sizeof out.text - 5, thousandths / 1000).ptr;
    const auto milli = static_cast<unsigned>(thousandths % 1000);
    p[0] = '.';
    p[1] = static_cast<char>('0' + milli / 100);
    p[2] = static_cast<char>('0' + milli / 10 % 10);
    p[3] = static_cast<char>('0' + milli % 10);
    p[4] = '\0';
    out.size = static_cast<uint8_t>(p + 4 - out.text);
}

// A confirmed command's value as the command lines show it; a single
// command's with its word, as the remote control table always showed it.
void PutCommand(PointValueChars& out, uint8_t ti, double value) {
    std::string text;
    // Dropping the time tag variant first gives both forms of the single command the same wording.
    if (iec60870::WithoutTimeTag(ti) == iec60870::C_SC_NA_1) {
        text = value != 0 ? "1(合)" : "0(分)";
    } else {
        text = CommandValueText(CommandSpec{ti, 0, value, 0});
    }
    // Longer text is cut to 63 bytes to meet Put's limit.
    Put(out, text.data(), std::min(text.size(), sizeof out.text - 1));
}

}  // namespace

// A value of kind None leaves the buffer as constructed, which is the empty text.
PointValueChars FormatPointValue(const PointUpdate& u) {
    PointValueChars out;
    const double v = u.value;
    switch (u.valueKind) {
        case PointValueKind::None:
            break;
        case PointValueKind::Single:
        case PointValueKind::Double:
        case PointValueKind::Step:
        case PointValueKind::Normalised:
        case PointValueKind::Scaled:
        case PointValueKind::Counter:
            // These kinds hold whole numbers that a double represents exactly, so the cast loses
            // nothing.
            PutInt(out, static_cast<int64_t>(v));
            break;
        case PointValueKind::Bitstring:
            PutHex(out, static_cast<uint32_t>(v), 8);
            break;
        case PointValueKind::Events:
            PutHex(out, static_cast<uint32_t>(v), 2);
            break;
        case PointValueKind::Float:
            PutFloat(out, static_cast<float>(v));
            break;
        case PointValueKind::Command:
            PutCommand(out, u.typeId, v);
            break;
    }
    return out;
}

std::string PointValueText(const PointUpdate& u) {
    return std::string(FormatPointValue(u).View());
}

std::string CauseText(uint8_t cause) {
    // Zero stands for an unknown cause.
    if (cause == 0) return {};
    std::string text = std::to_string(cause & 0x3F);
    const char* name = iec60870::CauseName(cause);
    if (*name != '\0') {
        text += ' ';
        text += name;
    }
    return text;
}

std::string PointTimeText(const PointTime& time) {
    if ((time.flags & TIME_PRESENT) == 0) return {};
    char buf[64];
    // Seconds are derived from the milliseconds of the minute: 59999 prints as 59.999, and an
    // out-of-range 60500 as 60.500.
    std::snprintf(buf, sizeof buf, "%04u-%02u-%02u %02u:%02u:%02u.%03u", unsigned{time.year},
                  unsigned{time.month}, unsigned{time.day}, unsigned{time.hour},
                  unsigned{time.minute}, unsigned{time.millisecond} / 1000u,
                  unsigned{time.millisecond} % 1000u);
    std::string text = buf;
    if (time.flags & TIME_INVALID) text += " IV";
    if (time.flags & TIME_SUMMER) text += " SU";
    return text;
}

}  // namespace orvo
