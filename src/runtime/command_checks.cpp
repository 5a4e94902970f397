/*
 * Range checks for addresses and setpoint values before a command goes out, and the messages shown
 * when one is held back or the station refuses it. The functions keep no state: the checks return
 * a yes or no, and the text functions format their arguments through Fmt.
 */
#include "runtime/command_checks.h"

#include <cfloat>
#include <cmath>
#include <cstdio>

namespace orvo {
namespace {

template <typename... Args>
std::string Fmt(const char* format, Args... args) {
    // Longer text is cut to 511 bytes and the terminator. The arguments must match the format,
    // hence the casts to long long for %lld.
    char text[512];
    std::snprintf(text, sizeof text, format, args...);
    return text;
}

}  // namespace

// Largest unsigned value of a field: 255 for one byte, 65535 for two, 16777215 for three. From
// four bytes on it stays at the 32-bit maximum, which also keeps the shift in range.
int64_t FieldMax(int bytes) {
    if (bytes <= 0) return 0;
    if (bytes >= 4) return INT64_C(0xFFFFFFFF);
    return (INT64_C(1) << (8 * bytes)) - 1;
}

bool FitsField(int64_t value, int bytes) {
    return value >= 0 && value <= FieldMax(bytes);
}

std::string AddressOutOfRangeText(const char* command, int64_t address, int bytes) {
    return Fmt("信息体地址 %lld 超出范围 0~%lld，%s未下发", static_cast<long long>(address),
               static_cast<long long>(FieldMax(bytes)), command);
}

// NaN and infinities fail the first test; the second keeps the later narrowing to float within
// range.
bool SetpointFits(double value) {
    return std::isfinite(value) && std::fabs(value) <= static_cast<double>(FLT_MAX);
}

std::string SetpointOutOfRangeText(double value) {
    return Fmt("遥调值 %g 无效：须为有限数且在单精度浮点范围 ±%g 内，遥调未下发", value,
               static_cast<double>(FLT_MAX));
}

// `negative` changes the wording of causes 7 and 9 only.
const char* CauseName(int cause, bool negative) {
    switch (cause) {
        case 7:
            return negative ? "否定的激活确认" : "激活确认";
        case 9:
            return negative ? "否定的停止激活确认" : "停止激活确认";
        case 10:
            return "激活终止";
        case 44:
            return "未知的类型标识";
        case 45:
            return "未知的传送原因";
        case 46:
            return "未知的公共地址";
        case 47:
            return "未知的信息对象地址";
        default:
            return "否定确认";
    }
}

std::string ControlRefusalText(const char* command, int64_t address, int64_t base, int cause,
                               bool negative) {
    // The point number is the address less its base: address 105 with base 100 is point 5.
    return Fmt("从站否定%s：点号=%lld，信息体地址=%lld，原因=%s（COT=%d）", command,
               static_cast<long long>(address - base), static_cast<long long>(address),
               CauseName(cause, negative), cause);
}

std::string SetpointRefusalText(int64_t address, int64_t base, double value, int cause,
                                bool negative) {
    return Fmt("从站否定遥调：点号=%lld，信息体地址=%lld，值=%.3f，原因=%s（COT=%d）",
               static_cast<long long>(address - base), static_cast<long long>(address), value,
               CauseName(cause, negative), cause);
}

std::string ClockSyncRefusalText(int cause, bool negative) {
    return Fmt("从站否定对时命令，原因=%s（COT=%d）", CauseName(cause, negative), cause);
}

}  // namespace orvo
