#pragma once
// Texts of a point value's quality, cause of transmission and time tag, as the
// point tables, decoded lines and CSV exports show them.

#include <cstdint>
#include <string>

#include "platform/window.h"

namespace orvo {

// The set quality flags separated by spaces ("IV NT"), empty when good. An
// integrated total's sequence number is not a flag and is not named here.
std::string QualityText(uint32_t quality);
// A value an operator must not trust at a glance: invalid or not topical.
constexpr bool QualityGreyed(uint32_t quality) {
    return (quality & (QUALITY_IV | QUALITY_NT)) != 0;
}
constexpr uint32_t QualitySequence(uint32_t quality) {
    return (quality & kQualitySequenceMask) >> kQualitySequenceShift;
}

// The name of a cause of transmission (6-bit value), empty when unknown.
const char* CauseName(uint8_t cause);
// "3 突发"; the bare number for a cause without a name; empty for 0.
std::string CauseText(uint8_t cause);

// "yyyy-MM-dd hh:mm:ss.zzz" of a time tag as received, followed by " IV"
// and/or " SU" when those bits are set; empty when there is no tag. Fields
// out of range are shown as they are, never normalised into another date.
std::string PointTimeText(const PointTime& time);

}  // namespace orvo
