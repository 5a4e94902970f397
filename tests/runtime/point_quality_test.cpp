// The quality of a point value in words.

#include "iec60870/point_quality.h"

#include <gtest/gtest.h>

namespace orvo {
namespace {

TEST(PointFormat, QualityNamesEverySetFlagAndNothingWhenGood) {
    EXPECT_EQ(QualityText(0), "");
    EXPECT_EQ(QualityText(QUALITY_IV | QUALITY_OV), "IV OV");
    // The sequence number 7 shares the word with the flags but adds nothing to the text.
    EXPECT_EQ(QualityText(QUALITY_CARRY | QUALITY_ADJUSTED | (7u << kQualitySequenceShift)),
              "CY CA");
    // The IV flag beside the sequence must not leak into the number read back.
    EXPECT_EQ(QualitySequence(QUALITY_IV | (31u << kQualitySequenceShift)), 31u);
    EXPECT_TRUE(QualityGreyed(QUALITY_NT));
    EXPECT_FALSE(QualityGreyed(QUALITY_SB | QUALITY_BL));
}

}  // namespace
}  // namespace orvo
