/*
 * Packs a broken-down local time into the seven octets of a CP56Time2a tag.
 */
#include "iec60870/time_tags.h"

namespace orvo {

void EncodeCp56Time2a(const platform::LocalTimeValue& time, uint8_t* out, bool invalid,
                      bool summer) {
    // Seconds and milliseconds share one 16-bit count: 59 s and 999 ms give 59999, 0xEA5F, sent as
    // 5F then EA.
    const unsigned ms = unsigned{time.second} * 1000u + time.millisecond;
    out[0] = static_cast<uint8_t>(ms & 0xFF);
    out[1] = static_cast<uint8_t>((ms >> 8) & 0xFF);
    out[2] = static_cast<uint8_t>((time.minute & 0x3F) | (invalid ? kTagInvalid : 0));
    out[3] = static_cast<uint8_t>((time.hour & 0x1F) | (summer ? kTagSummer : 0));
    out[4] = static_cast<uint8_t>((time.day & 0x1F) | ((time.dayOfWeek & 0x07) << 5));
    out[5] = static_cast<uint8_t>(time.month & 0x0F);
    out[6] = static_cast<uint8_t>((time.year - 2000) & 0x7F);
}

}  // namespace orvo
