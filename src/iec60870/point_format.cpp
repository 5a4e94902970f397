#include "iec60870/point_format.h"

#include <cstdio>

#include "iec60870/asdu_types.h"

namespace orvo {

std::string CauseText(uint8_t cause) {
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
