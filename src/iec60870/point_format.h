#pragma once
// Texts of a point value, its quality, cause of transmission and time tag, as
// the point tables, decoded lines and CSV exports show them. A point travels
// as numbers; these make its text where it is shown.

#include <cstdint>
#include <string>
#include <string_view>

#include "iec60870/point_quality.h"
#include "iec60870/records.h"

namespace orvo {

// A value's text in a fixed buffer, so that a decoded line or a table makes
// it without allocating.
struct PointValueChars {
    char text[64] = {};
    uint8_t size = 0;
    std::string_view View() const { return {text, size}; }
    const char* c_str() const { return text; }
};
// The value as the point tables show it: a state, step, value or count as
// an integer ("1", "2", "-7"), bits in hexadecimal ("0x0000FFFF", "0x05"), a
// short float with three decimals ("12.500"), a confirmed command as the
// command lines show its value ("1(合)", "2(合)", "0.50000"); empty without a value.
PointValueChars FormatPointValue(const PointUpdate& u);
std::string PointValueText(const PointUpdate& u);

// "3 突发"; the bare number for a cause without a name; empty for 0.
std::string CauseText(uint8_t cause);

// "yyyy-MM-dd hh:mm:ss.zzz" of a time tag as received, followed by " IV"
// and/or " SU" when those bits are set; empty when there is no tag. Fields
// out of range are shown as they are, never normalised into another date.
std::string PointTimeText(const PointTime& time);

}  // namespace orvo
