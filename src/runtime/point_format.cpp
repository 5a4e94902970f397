/*
 * Turns the raw quality bits, cause byte and time tag of a point into display text. The functions
 * keep no state and do not depend on call order, except that CauseText builds on CauseName. An
 * absent or unknown item gives an empty string instead of an error.
 */
#include "runtime/point_format.h"

#include <cstdio>

namespace orvo {

std::string QualityText(uint32_t quality) {
    static constexpr struct {
        uint32_t bit;
        const char* name;
    } kFlags[] = {
        {QUALITY_IV, "IV"},       {QUALITY_NT, "NT"},    {QUALITY_SB, "SB"},
        {QUALITY_BL, "BL"},       {QUALITY_OV, "OV"},    {QUALITY_EI, "EI"},
        {QUALITY_TRANSIENT, "T"}, {QUALITY_CARRY, "CY"}, {QUALITY_ADJUSTED, "CA"},
    };
    // The table's order is the order in the text, whatever the bit values: IV and NT both set give
    // "IV NT". Bits outside the table are ignored.
    std::string text;
    for (const auto& flag : kFlags) {
        if ((quality & flag.bit) == 0) continue;
        if (!text.empty()) text += ' ';
        text += flag.name;
    }
    return text;
}

const char* CauseName(uint8_t cause) {
    // The low six bits are the cause; the two above them are dropped, so 0x43 is looked up as 3.
    switch (cause & 0x3F) {
        case 1:
            return "周期";
        case 2:
            return "背景扫描";
        case 3:
            return "突发";
        case 4:
            return "初始化";
        case 5:
            return "请求";
        case 6:
            return "激活";
        case 7:
            return "激活确认";
        case 8:
            return "停止激活";
        case 9:
            return "停止激活确认";
        case 10:
            return "激活终止";
        case 11:
            return "远方命令返送";
        case 12:
            return "当地命令返送";
        case 13:
            return "文件传输";
        case 20:
            return "响应总召唤";
        case 37:
            return "响应计数量总召唤";
        case 44:
            return "未知的类型标识";
        case 45:
            return "未知的传送原因";
        case 46:
            return "未知的公共地址";
        case 47:
            return "未知的信息对象地址";
        default:
            break;
    }
    const int c = cause & 0x3F;
    if (c >= 21 && c <= 36) {
        static const char* const kGroups[] = {
            "响应第1组召唤",  "响应第2组召唤",  "响应第3组召唤",  "响应第4组召唤",
            "响应第5组召唤",  "响应第6组召唤",  "响应第7组召唤",  "响应第8组召唤",
            "响应第9组召唤",  "响应第10组召唤", "响应第11组召唤", "响应第12组召唤",
            "响应第13组召唤", "响应第14组召唤", "响应第15组召唤", "响应第16组召唤"};
        // 21 maps to index 0 and 36 to index 15, so the range check above must match the table's
        // 16 entries.
        return kGroups[c - 21];
    }
    if (c >= 38 && c <= 41) {
        static const char* const kCounterGroups[] = {"响应第1组计数量召唤", "响应第2组计数量召唤",
                                                     "响应第3组计数量召唤", "响应第4组计数量召唤"};
        // 38 maps to index 0 and 41 to index 3.
        return kCounterGroups[c - 38];
    }
    return "";
}

std::string CauseText(uint8_t cause) {
    if (cause == 0) return {};
    std::string text = std::to_string(cause & 0x3F);
    const char* name = CauseName(cause);
    // CauseName returns "" and never null for an unknown cause, so reading the first character is
    // valid; cause 14 becomes just "14".
    if (*name != '\0') {
        text += ' ';
        text += name;
    }
    return text;
}

std::string PointTimeText(const PointTime& time) {
    if ((time.flags & TIME_PRESENT) == 0) return {};
    char buf[64];
    // The millisecond field also carries the seconds: 12345 prints as "12.345".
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
