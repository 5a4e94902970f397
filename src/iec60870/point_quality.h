#pragma once
// The quality of a point value in words, as the point tables, decoded lines,
// CSV exports and trend recordings show it.

#include <cstdint>
#include <string>

#include "iec60870/records.h"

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

}  // namespace orvo
