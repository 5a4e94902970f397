/*
 * Builds the text of a quality by testing its flags against a fixed table.
 */
#include "iec60870/point_quality.h"

namespace orvo {

std::string QualityText(uint32_t quality) {
    // Row order is the order of the names in the text, whatever the bit values: 0xC0 gives "IV
    // NT".
    static constexpr struct {
        uint32_t bit;
        const char* name;
    } kFlags[] = {
        {QUALITY_IV, "IV"},       {QUALITY_NT, "NT"},    {QUALITY_SB, "SB"},
        {QUALITY_BL, "BL"},       {QUALITY_OV, "OV"},    {QUALITY_EI, "EI"},
        {QUALITY_TRANSIENT, "T"}, {QUALITY_CARRY, "CY"}, {QUALITY_ADJUSTED, "CA"},
    };
    std::string text;
    for (const auto& flag : kFlags) {
        if ((quality & flag.bit) == 0) continue;
        if (!text.empty()) text += ' ';
        text += flag.name;
    }
    return text;
}

}  // namespace orvo
