#pragma once
// The seven-octet time tag CP56Time2a: milliseconds within the minute (low
// octet first), minute with the IV bit, hour with the SU bit, day of month
// with day of week, month, year within the century.

#include <cstddef>
#include <cstdint>

#include "iec60870/records.h"
#include "platform/local_time.h"

namespace orvo {

constexpr size_t kCp56Size = 7;

constexpr uint8_t kTagInvalid = 0x80;  // IV, in the minute octet
constexpr uint8_t kTagSummer = 0x80;   // SU, in the hour octet

// Writes `time` into out[0..6]; `invalid` and `summer` set the IV and SU bits.
void EncodeCp56Time2a(const platform::LocalTimeValue& time, uint8_t* out, bool invalid = false,
                      bool summer = false);

constexpr int DaysInMonth(int year, int month) {
    constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    if (month == 2 && ((year % 4 == 0 && year % 100 != 0) || year % 400 == 0)) return 29;
    return kDays[month - 1];
}

// Reads the tag at `tag` into `time` as it was received: fields out of range
// are kept, and marked invalid. Inline and field by field into the
// destination: a record assembled on the stack and returned would be read back
// wider than it was written, which stalls the processor on every time-tagged
// value.
inline void DecodeCp56Time2a(const uint8_t* tag, PointTime& time) {
    time.millisecond = static_cast<uint16_t>(tag[0] | (tag[1] << 8));
    time.minute = tag[2] & 0x3F;
    time.hour = tag[3] & 0x1F;
    time.day = tag[4] & 0x1F;
    time.dayOfWeek = static_cast<uint8_t>(tag[4] >> 5);
    time.month = tag[5] & 0x0F;
    time.year = static_cast<uint16_t>(2000 + (tag[6] & 0x7F));
    uint8_t flags = TIME_PRESENT;
    if (tag[3] & kTagSummer) flags |= TIME_SUMMER;
    const bool impossible = time.millisecond > 59999 || time.minute > 59 || time.hour > 23 ||
                            time.month < 1 || time.month > 12 || time.day < 1 ||
                            time.day > DaysInMonth(time.year, time.month);
    if ((tag[2] & kTagInvalid) || impossible) flags |= TIME_INVALID;
    time.flags = flags;
}
inline PointTime ReadCp56Time2a(const uint8_t* tag) {
    PointTime time;
    DecodeCp56Time2a(tag, time);
    return time;
}

}  // namespace orvo
