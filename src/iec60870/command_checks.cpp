#include "iec60870/command_checks.h"

#include <locale.h>
#include <stdlib.h>

#include <cfloat>
#include <cmath>
#include <cstdio>

#include "iec60870/asdu_types.h"
#include "platform/text_format.h"

namespace orvo {
namespace {

using platform::Format;

bool IsBlank(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f';
}

bool IsDigit(char c) {
    return c >= '0' && c <= '9';
}

// The whole text is one decimal number with `point` as its separator:
// [sign] digits [point digits] [e [sign] digits], a digit before or after the point.
bool IsDecimalNumber(std::string_view s, char point) {
    size_t i = 0;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
    size_t digits = 0;
    for (; i < s.size() && IsDigit(s[i]); ++i) ++digits;
    if (i < s.size() && s[i] == point) {
        for (++i; i < s.size() && IsDigit(s[i]); ++i) ++digits;
    }
    if (digits == 0) return false;
    if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
        ++i;
        if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
        if (i >= s.size() || !IsDigit(s[i])) return false;
        while (i < s.size() && IsDigit(s[i])) ++i;
    }
    return i == s.size();
}

// A digit other than 0 before the exponent: the number is not zero.
bool HasNonZeroDigit(std::string_view s) {
    for (char c : s) {
        if (c == 'e' || c == 'E') break;
        if (c >= '1' && c <= '9') return true;
    }
    return false;
}

// strtod in the C locale: the GUI's process locale may want a decimal comma.
double StrtodC(const std::string& text) {
    static const locale_t cLocale = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(0));
    return strtod_l(text.c_str(), nullptr, cLocale);
}

}  // namespace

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

bool SetpointFits(double value) {
    return std::isfinite(value) && std::fabs(value) <= static_cast<double>(FLT_MAX);
}

std::string SetpointOutOfRangeText(double value) {
    return Format("遥调值 %g 无效：须为有限数且在单精度浮点范围 ±%g 内，遥调未下发", value,
                  static_cast<double>(FLT_MAX));
}

SetpointTextFault ReadSetpointText(std::string_view text, float& value) {
    while (!text.empty() && IsBlank(text.front())) text.remove_prefix(1);
    while (!text.empty() && IsBlank(text.back())) text.remove_suffix(1);
    if (text.empty()) return SetpointTextFault::Empty;
    if (!IsDecimalNumber(text, '.')) {
        if (text.find('.') == std::string_view::npos && IsDecimalNumber(text, ',')) {
            return SetpointTextFault::DecimalComma;
        }
        return SetpointTextFault::NotANumber;
    }
    const double number = StrtodC(std::string(text));
    if (!SetpointFits(number)) return SetpointTextFault::OutOfRange;
    const float narrowed = static_cast<float>(number);
    if (narrowed == 0.0f && HasNonZeroDigit(text)) return SetpointTextFault::RoundsToZero;
    value = narrowed;
    return SetpointTextFault::None;
}

std::string SetpointTextRefusal(std::string_view text, SetpointTextFault fault) {
    // A pasted page would drown the line: the start of it names it well enough.
    constexpr size_t kShownMax = 64;
    std::string shown(text.substr(0, kShownMax));
    if (text.size() > kShownMax) {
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
        case SetpointTextFault::NotANumber:
            break;
    }
    return Format("设定值 \"%s\" 不是有效的数字，遥调未下发", shown.c_str());
}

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
    return Format("从站否定对时命令，原因=%s（COT=%d）",
                  iec60870::ConfirmationCauseName(cause, negative), cause);
}

}  // namespace orvo
