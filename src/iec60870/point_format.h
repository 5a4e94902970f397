#pragma once
// Texts of a point value's quality, cause of transmission and time tag, as the
// point tables, decoded lines and CSV exports show them.

#include <cstdint>
#include <string>

#include "iec60870/point_quality.h"
#include "iec60870/records.h"

namespace orvo {

// "3 突发"; the bare number for a cause without a name; empty for 0.
std::string CauseText(uint8_t cause);

// "yyyy-MM-dd hh:mm:ss.zzz" of a time tag as received, followed by " IV"
// and/or " SU" when those bits are set; empty when there is no tag. Fields
// out of range are shown as they are, never normalised into another date.
std::string PointTimeText(const PointTime& time);

}  // namespace orvo
