/*
 * Checks command values before sending and words the lines about commands sent, refused or not
 * sent. Typed text goes through ReadCommandValueText, which hands short floats to ReadSetpointText
 * and bitstrings to ReadBitstringText, and puts other numbers through CommandValueFault, the range
 * check for a finished CommandSpec. The text builders expect values that have passed these checks,
 * since some cast without testing. Functions that return a fault text use an empty string for
 * success, and the readers leave their output untouched on failure. Apart from a C locale created
 * once, the code keeps no state.
 */
#include "iec60870/command_checks.h"

#include <locale.h>
#include <stdlib.h>

#include <cfloat>
#include <charconv>
#include <climits>
#include <cmath>
#include <cstdio>

#include "iec60870/asdu_types.h"
#include "iec60870/command_encoding.h"
#include "platform/arg_reader.h"
#include "platform/text_format.h"

namespace orvo {
namespace {

using platform::Format;

// Plain comparisons accept any char; isspace is undefined for negative values, which UTF-8 bytes
// become where char is signed.
bool IsBlank(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f';
}

bool IsDigit(char c) {
    return c >= '0' && c <= '9';
}

// The whole text is one decimal number with `point` as its separator:
// [sign] digits [point digits] [e [sign] digits], a digit before or after the point.
bool IsDecimalNumber(std::string_view s, char point) {
    // For "-12.5e3" the sign is skipped, 12 and 5 make three digits, and the exponent runs to the
    // end. This grammar also keeps out "nan", "inf" and "0x10", which strtod would read.
    size_t i = 0;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
    size_t digits = 0;
    for (; i < s.size() && IsDigit(s[i]); ++i) ++digits;
    if (i < s.size() && s[i] == point) {
        for (++i; i < s.size() && IsDigit(s[i]); ++i) ++digits;
    }
    // One digit on either side is enough, so "5." and ".5" pass while "." and "+" do not.
    if (digits == 0) return false;
    if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
        ++i;
        if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
        // An exponent needs a digit of its own: "1e" and "1e+" are refused.
        if (i >= s.size() || !IsDigit(s[i])) return false;
        while (i < s.size() && IsDigit(s[i])) ++i;
    }
    return i == s.size();
}

// A digit other than 0 before the exponent: the number is not zero.
bool HasNonZeroDigit(std::string_view s) {
    // Digits of the exponent do not count: "0e5" is still zero.
    for (char c : s) {
        if (c == 'e' || c == 'E') break;
        if (c >= '1' && c <= '9') return true;
    }
    return false;
}

// strtod in the C locale: the GUI's process locale may want a decimal comma.
double StrtodC(const std::string& text) {
    // Created on the first call and kept for the life of the process. No end pointer is needed,
    // because callers have already checked the whole text with IsDecimalNumber.
    static const locale_t cLocale = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(0));
    return strtod_l(text.c_str(), nullptr, cLocale);
}

}  // namespace

// One octet gives 255, two 65535 and three 16777215. Four or more are capped at 32 bits, and zero
// or fewer give 0, so that only address 0 fits.
int64_t FieldMax(int bytes) {
    if (bytes <= 0) return 0;
    if (bytes >= 4) return INT64_C(0xFFFFFFFF);
    return (INT64_C(1) << (8 * bytes)) - 1;
}

bool FitsField(int64_t value, int bytes) {
    return value >= 0 && value <= FieldMax(bytes);
}

std::string AddressOutOfRangeText(const char* command, int64_t address, int bytes) {
    return Format("信息体地址 %lld 超出范围 0~%lld，%s未下发", static_cast<long long>(address),
                  static_cast<long long>(FieldMax(bytes)), command);
}

// This must hold before a value is cast to float, because the cast is undefined for a finite
// double beyond the float range. NaN and infinities are refused.
bool SetpointFits(double value) {
    return std::isfinite(value) && std::fabs(value) <= static_cast<double>(FLT_MAX);
}

std::string SetpointOutOfRangeText(double value) {
    return Format("遥调值 %g 无效：须为有限数且在单精度浮点范围 ±%g 内，遥调未下发", value,
                  static_cast<double>(FLT_MAX));
}

// The checks run from syntax to range to precision, so the first fault found names the cause.
// `value` is written only when the result is None.
SetpointTextFault ReadSetpointText(std::string_view text, float& value) {
    while (!text.empty() && IsBlank(text.front())) text.remove_prefix(1);
    while (!text.empty() && IsBlank(text.back())) text.remove_suffix(1);
    if (text.empty()) return SetpointTextFault::Empty;
    if (!IsDecimalNumber(text, '.')) {
        // The comma hint is given only if the text would be a number with a comma as its point:
        // "12,5" gets it, while "1,234.5" is simply not a number.
        if (text.find('.') == std::string_view::npos && IsDecimalNumber(text, ',')) {
            return SetpointTextFault::DecimalComma;
        }
        return SetpointTextFault::NotANumber;
    }
    // The string copy supplies the terminating null that strtod_l needs and a string_view does not
    // promise.
    const double number = StrtodC(std::string(text));
    if (!SetpointFits(number)) return SetpointTextFault::OutOfRange;
    const float narrowed = static_cast<float>(number);
    // The text decides whether zero was meant: "0.000" passes, but "1e-50" becomes 0 as a float
    // and is refused. Looking at `number` would miss "1e-400", which is already 0 as a double.
    if (narrowed == 0.0f && HasNonZeroDigit(text)) return SetpointTextFault::RoundsToZero;
    value = narrowed;
    return SetpointTextFault::None;
}

std::string SetpointTextRefusal(std::string_view text, SetpointTextFault fault) {
    // A pasted page would drown the line: the start of it names it well enough.
    constexpr size_t kShownMax = 64;
    std::string shown(text.substr(0, kShownMax));
    if (text.size() > kShownMax) {
        // The cut counts bytes and may split a UTF-8 character. Continuation bytes (10xxxxxx) are
        // removed from the end first, then the lead byte they belonged to. A complete multibyte
        // character at the end goes too, which costs one character but leaves no broken one.
        while (!shown.empty() && (static_cast<unsigned char>(shown.back()) & 0xC0) == 0x80)
            shown.pop_back();
        if (!shown.empty() && static_cast<unsigned char>(shown.back()) >= 0xC0) shown.pop_back();
        shown += "…";
    }
    switch (fault) {
        case SetpointTextFault::None:
            return {};
        case SetpointTextFault::Empty:
            return "请输入设定值!";
        case SetpointTextFault::DecimalComma:
            return Format("设定值 \"%s\" 使用了逗号，小数点请用 \".\"（如 12.5），遥调未下发",
                          shown.c_str());
        case SetpointTextFault::OutOfRange:
            return Format("设定值 \"%s\" 超出单精度浮点范围 ±%g，遥调未下发", shown.c_str(),
                          static_cast<double>(FLT_MAX));
        case SetpointTextFault::RoundsToZero:
            return Format("设定值 \"%s\" 太小，单精度浮点只能表示为 0，遥调未下发", shown.c_str());
        // Leaves the switch for the general line at the end, which also serves any value outside
        // the enumeration.
        case SetpointTextFault::NotANumber:
            break;
    }
    return Format("设定值 \"%s\" 不是有效的数字，遥调未下发", shown.c_str());
}

// The point number is the distance from `base`: address 24580 with base 24577 is point 3.
std::string ControlRefusalText(const char* command, int64_t address, int64_t base, int cause,
                               bool negative) {
    return Format("从站否定%s：点号=%lld，信息体地址=%lld，原因=%s（COT=%d）", command,
                  static_cast<long long>(address - base), static_cast<long long>(address),
                  iec60870::ConfirmationCauseName(cause, negative), cause);
}

std::string SetpointRefusalText(int64_t address, int64_t base, double value, int cause,
                                bool negative) {
    return Format("从站否定遥调：点号=%lld，信息体地址=%lld，值=%.3f，原因=%s（COT=%d）",
                  static_cast<long long>(address - base), static_cast<long long>(address), value,
                  iec60870::ConfirmationCauseName(cause, negative), cause);
}

std::string ClockSyncRefusalText(int cause, bool negative) {
    return SystemCommandRefusalText("对时命令", cause, negative);
}

std::string SystemCommandRefusalText(const char* command, int cause, bool negative) {
    return Format("从站否定%s，原因=%s（COT=%d）", command,
                  iec60870::ConfirmationCauseName(cause, negative), cause);
}

namespace {

// The finite test is needed because floor leaves an infinity equal to itself.
bool IsWhole(double v) {
    return std::isfinite(v) && std::floor(v) == v;
}

// The shortest decimal that reads back as `v`, without an exponent.
std::string ShortestDecimal(double v) {
    // In fixed notation the largest double has 309 digits and the tiniest ones stay under 330
    // characters, so 400 are enough; %g is only a fallback.
    char text[400];
    const std::to_chars_result r =
        std::to_chars(text, text + sizeof text, v, std::chars_format::fixed);
    return r.ec == std::errc{} ? std::string(text, r.ptr) : Format("%g", v);
}

bool IsNormalised(uint8_t ti) {
    const uint8_t base = iec60870::WithoutTimeTag(ti);
    return base == iec60870::C_SE_NA_1 || base == iec60870::P_ME_NA_1;
}

// A normalised value goes out in steps of 2^-15.
double NormalisedSent(double fraction) {
    // Dividing by a power of two adds no rounding here, so TypedBeside can compare the result with
    // the typed value exactly.
    return iec60870::NormalisedValue(fraction) / 32768.0;
}

// What was typed beside the value sent, where the two differ: "(输入-0.00001)".
std::string TypedBeside(const CommandSpec& spec) {
    // A value that falls on a step, such as 0.5, is sent as typed and gets no note.
    if (!IsNormalised(spec.ti) || NormalisedSent(spec.value) == spec.value) return {};
    return "(输入" + ShortestDecimal(spec.value) + ")";
}

// An empty name, never null, means that the sent line shows no qualifier. The bitstring types
// return before the setpoint test, so they are not given QL.
const char* QualifierName(uint8_t ti) {
    using namespace iec60870;
    if (IsControlType(ti)) return "QU";
    if (ti == C_BO_NA_1 || ti == C_BO_TA_1) return "";
    if (IsSetpointType(ti)) return "QL";
    if (ti >= P_ME_NA_1 && ti <= P_ME_NC_1) return "QPM";
    if (ti == P_AC_NA_1) return "QPA";
    if (ti == C_RP_NA_1) return "QRP";
    return "";
}

}  // namespace

// Returns an empty string when the command may be sent. The switch uses the type without its time
// tag, so both forms share one rule, while `name` still tells them apart. The value is checked
// before the qualifier, and only the first fault is reported.
std::string CommandValueFault(const CommandSpec& spec) {
    using namespace iec60870;
    const uint8_t base = WithoutTimeTag(spec.ti);
    const double v = spec.value;
    const char* name = CommandTypeName(spec.ti);
    if (!IsCommandType(spec.ti))
        return Format("类型标识 %d 不是控制方向的命令，命令未下发", spec.ti);
    switch (base) {
        case C_SC_NA_1:
            // NaN is unequal to both numbers and is therefore refused, here and in the two cases
            // below.
            if (v != 0 && v != 1)
                return Format("%s的状态须为 0(分) 或 1(合)，值 %g 无效，命令未下发", name, v);
            break;
        case C_DC_NA_1:
            if (v != 1 && v != 2)
                return Format("%s的状态须为 1(分) 或 2(合)，值 %g 无效，命令未下发", name, v);
            break;
        case C_RC_NA_1:
            if (v != 1 && v != 2)
                return Format("%s的状态须为 1(降) 或 2(升)，值 %g 无效，命令未下发", name, v);
            break;
        case C_SE_NA_1:
        case P_ME_NA_1:
            // Written as a negated range so that NaN, for which each comparison is false, is
            // refused too.
            if (!(v >= -1.0 && v <= kNormalisedMax))
                return Format("%s的值 %g 超出归一化范围 -1 ~ %.9g（1-2^-15），命令未下发", name, v,
                              kNormalisedMax);
            break;
        case C_SE_NB_1:
        case P_ME_NB_1:
            // IsWhole comes first and removes NaN and infinities; the plain comparisons after it
            // would let NaN through.
            if (!IsWhole(v) || v < -32768 || v > 32767)
                return Format("%s的值 %g 须为 -32768 ~ 32767 的整数，命令未下发", name, v);
            break;
        case C_SE_NC_1:
        case P_ME_NC_1:
            if (!SetpointFits(v))
                return Format("%s的值 %g 须为有限数且在单精度浮点范围 ±%g 内，命令未下发", name, v,
                              static_cast<double>(FLT_MAX));
            break;
        case C_BO_NA_1:
            if (!IsWhole(v) || v < 0 || v > 4294967295.0)
                return Format("%s的值须为 0x00000000 ~ 0xFFFFFFFF，命令未下发", name);
            break;
        case C_TS_NA_1:
            // The inner test on the full type lets type 104 pass with any value.
            if (spec.ti == C_TS_TA_1 && (!IsWhole(v) || v < 0 || v > 65535))
                return Format("%s的计数 TSC 须为 0 ~ 65535，值 %g 无效，命令未下发", name, v);
            break;
        default:
            break;
    }
    // QU has five bits in the command octet, hence 31 as its limit.
    if (IsControlType(spec.ti) && spec.qualifier > 31)
        return Format("%s的限定词 QU 须为 0 ~ 31，值 %d 无效，命令未下发", name, spec.qualifier);
    // Control types are left out because their limit is checked above. QL has seven bits beside
    // the S/E bit, hence 127.
    if (IsSelectable(spec.ti) && !IsControlType(spec.ti) && spec.qualifier > 127)
        return Format("%s的限定词 QL 须为 0 ~ 127，值 %d 无效，命令未下发", name, spec.qualifier);
    if (base >= P_ME_NA_1 && base <= P_ME_NC_1) {
        // Only the low six bits hold the parameter's kind: 0x41 counts as kind 1 and passes, and
        // the two bits above are not checked.
        const int kind = spec.qualifier & 0x3F;
        if (kind < 1 || kind > 4)
            return Format("%s的限定词 QPM 参数类别须为 1 ~ 4，值 %d 无效，命令未下发", name, kind);
    }
    return {};
}

// An empty result means that the type has no value to show; CommandSentText then picks a different
// form of line.
std::string CommandValueText(const CommandSpec& spec) {
    using namespace iec60870;
    const double v = spec.value;
    switch (WithoutTimeTag(spec.ti)) {
        case C_SC_NA_1:
            return Format("%d", v != 0 ? 1 : 0);
        case C_DC_NA_1:
            return Format("%d(%s)", static_cast<int>(v), v == 2 ? "合" : v == 1 ? "分" : "不确定");
        case C_RC_NA_1:
            return Format("%d(%s)", static_cast<int>(v), v == 2 ? "升" : v == 1 ? "降" : "不允许");
        case C_SE_NA_1:
        case P_ME_NA_1: {
            // The step sent: to five places where they say it exactly, else in full.
            const double sent = NormalisedSent(v);
            // 0.5 scales to 50000, a whole number, and prints as 0.50000. One step, 2^-15, scales
            // to about 3.05 and prints in full as 0.000030517578125.
            const double scaled = sent * 100000.0;
            return std::round(scaled) == scaled ? Format("%.5f", sent) : ShortestDecimal(sent);
        }
        case C_SE_NB_1:
        case P_ME_NB_1:
            return Format("%.0f", v);
        case C_SE_NC_1:
        case P_ME_NC_1:
            // Narrowing first shows the number that is sent: 16777217 has no float of its own and
            // prints as 16777216.000.
            return Format("%.3f", static_cast<double>(static_cast<float>(v)));
        case C_BO_NA_1:
            // The cast needs a value within the range CommandValueFault enforces; a negative
            // double would be undefined here.
            return Format("0x%08llX", static_cast<unsigned long long>(v));
        default:
            return {};
    }
}

std::string SendFailureText(const char* medium, const std::string& command) {
    return std::string(medium) + "发送失败，" + command + "未下发";
}

// Only the untagged types 45 and 50 have a short word. Type 58 gets its full name, and an unknown
// type gives an empty string.
std::string CommandWord(uint8_t ti) {
    if (ti == iec60870::C_SC_NA_1) return "遥控";
    if (ti == iec60870::C_SE_NC_1) return "遥调";
    return iec60870::CommandTypeName(ti);
}

// Builds the line from left to right: command and step, then count, value or address, then the
// qualifier. A reset process command with qualifier 1 and an empty step reads "发送复位进程命令: QRP=1".
std::string CommandSentText(const CommandSpec& spec, const char* step) {
    std::string text = Format("发送%s%s", CommandWord(spec.ti).c_str(), step);
    const std::string value = CommandValueText(spec);
    if (spec.ti == iec60870::C_TS_TA_1) {
        text += Format(": TSC=%d", static_cast<int>(spec.value));
    } else if (!value.empty()) {
        text +=
            Format(": 点号=%d, 值=%s%s", spec.address, value.c_str(), TypedBeside(spec).c_str());
    } else if (spec.ti == iec60870::C_RD_NA_1) {
        text += Format(": 信息体地址=%d", spec.address);
    }
    const char* qualifier = QualifierName(spec.ti);
    // A qualifier of 0 is left out for selectable types but shown for the others that have one.
    if (*qualifier != '\0' && (spec.qualifier != 0 || !iec60870::IsSelectable(spec.ti))) {
        // Without a value the qualifier is the first detail and needs the colon; after a value it
        // follows a comma.
        text += Format("%s%s=%d", value.empty() ? ": " : ", ", qualifier, spec.qualifier);
    }
    return text;
}

std::string CommandRefusalText(const CommandSpec& spec, const char* step, int64_t base, int cause,
                               bool negative) {
    const std::string command = CommandWord(spec.ti) + step;
    return Format("从站否定%s：点号=%lld，信息体地址=%lld，原因=%s（COT=%d）", command.c_str(),
                  static_cast<long long>(spec.address - base), static_cast<long long>(spec.address),
                  iec60870::ConfirmationCauseName(cause, negative), cause);
}

// Returns the line to show, or an empty string once `value` is set. The three ways of reading
// differ: short floats also report commas and underflow, bitstrings take hexadecimal only, and the
// rest take a decimal number within the type's range.
std::string ReadCommandValueText(uint8_t ti, std::string_view text, double& value) {
    using namespace iec60870;
    while (!text.empty() && IsBlank(text.front())) text.remove_prefix(1);
    while (!text.empty() && IsBlank(text.back())) text.remove_suffix(1);
    if (text.empty()) return "请输入设定值!";
    const uint8_t base = WithoutTimeTag(ti);
    // Only the value is checked here: a qualifier the type takes (a parameter's
    // kind 1), so that the QPM check does not speak for the value.
    CommandSpec spec{ti, 0, 0, static_cast<uint8_t>(IsParameterType(ti) ? 1 : 0)};
    if (base == C_SE_NC_1 || base == P_ME_NC_1) {
        float f = 0;
        const SetpointTextFault fault = ReadSetpointText(text, f);
        if (fault != SetpointTextFault::None) return SetpointTextRefusal(text, fault);
        // The narrowed float is returned, so the caller holds exactly what a short float can
        // carry.
        value = f;
        return {};
    }
    if (base == C_BO_NA_1) {
        uint32_t bits = 0;
        // `text` need not end in a null, so the message prints it with an explicit length.
        if (!ReadBitstringText(text, bits)) {
            return Format(
                "设定值 \"%.*s\" 须为 0x 加 1~8 位十六进制数字（0x00000000 ~ "
                "0xFFFFFFFF），命令未下发",
                static_cast<int>(text.size()), text.data());
        }
        value = static_cast<double>(bits);
        return {};
    }
    if (!IsDecimalNumber(text, '.')) {
        return Format("设定值 \"%.*s\" 不是有效的数字，命令未下发", static_cast<int>(text.size()),
                      text.data());
    }
    spec.value = StrtodC(std::string(text));
    // An overflow such as "1e999" reads as infinity, which the range checks for normalised and
    // scaled values refuse.
    if (std::string fault = CommandValueFault(spec); !fault.empty()) return fault;
    value = spec.value;
    return {};
}

bool ReadPointNumber(std::string_view text, int32_t& point) {
    long v = 0;
    // Any leading minus is refused here, so "-0" does not pass as point 0.
    if (text.empty() || text[0] == '-') return false;
    if (!platform::ParseWholeNumber(text, 0, INT32_MAX, false, v)) return false;
    point = static_cast<int32_t>(v);
    return true;
}

bool ReadBitstringText(std::string_view text, uint32_t& bits) {
    // Three to ten characters mean "0x" and one to eight digits, so the sum below cannot overflow
    // 32 bits.
    if (text.size() < 3 || text.size() > 10 || text[0] != '0' || (text[1] != 'x' && text[1] != 'X'))
        return false;
    uint32_t v = 0;
    for (char c : text.substr(2)) {
        const int d = IsDigit(c)               ? c - '0'
                      : (c >= 'a' && c <= 'f') ? c - 'a' + 10
                      : (c >= 'A' && c <= 'F') ? c - 'A' + 10
                                               : -1;
        if (d < 0) return false;
        // "0x1F" gives 1, then 1 * 16 + 15 = 31.
        v = v * 16 + static_cast<uint32_t>(d);
    }
    bits = v;
    return true;
}

// Every type that is not a setpoint gets the second text, whatever its kind.
const char* CancelledText(uint8_t ti) {
    return iec60870::IsSetpointType(ti) ? "遥调已取消" : "遥控已取消";
}

// Types outside the three groups have base 0, so subtracting it leaves their object address as it
// is.
int32_t CommandBase(uint8_t ti, int32_t ykBase, int32_t ytBase, int32_t ycBase) {
    if (iec60870::IsControlType(ti)) return ykBase;
    if (iec60870::IsSetpointType(ti)) return ytBase;
    if (iec60870::IsParameterType(ti)) return ycBase;
    return 0;
}

std::string LinkDownText(uint8_t ti) {
    if (iec60870::IsControlType(ti)) return "链路尚未建立，遥控指令未下发";
    if (iec60870::IsSetpointType(ti)) return "链路尚未建立，遥调指令未下发";
    return Format("链路尚未建立，%s未下发", iec60870::CommandTypeName(ti));
}

std::string TypeUnavailableText(uint8_t ti, const char* protocol) {
    const char* name = iec60870::CommandTypeName(ti);
    // A type without a name still gives a complete sentence, with "此命令" in its place and the
    // number beside it.
    return Format("%s 没有%s（类型标识 %d），命令未下发", protocol, *name ? name : "此命令", ti);
}

}  // namespace orvo
