// A probe's frame lines: bounded, what is left out counted and said.

#include <gtest/gtest.h>

#include <cstdint>

#include "conformance/probe_log.h"

namespace orvo::conformance {
namespace {

// With a limit of 2, four frames give the first two as lines and a third line counting the other 4
// - 2 = 2. Take hands the lines over and empties the log.
TEST(ProbeLog, KeepsItsLimitSaysWhatItLeftOutAndStartsOver) {
    const uint8_t startDt[] = {0x68, 0x04, 0x07, 0x00, 0x00, 0x00};
    const uint8_t startDtCon[] = {0x68, 0x04, 0x0B, 0x00, 0x00, 0x00};
    CProbeLog log(2);
    log.Add(true, startDt, sizeof startDt);
    log.Add(false, startDtCon, sizeof startDtCon);
    log.Add(true, startDt, sizeof startDt);
    log.Add(true, startDt, sizeof startDt);

    const std::vector<std::string> lines = log.Take();
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_NE(lines[0].find("68 04 07 00 00 00"), std::string::npos) << lines[0];
    EXPECT_NE(lines[1].find("68 04 0B 00 00 00"), std::string::npos) << lines[1];
    EXPECT_EQ(lines[2], "…… 另有 2 帧未列出");

    EXPECT_TRUE(log.Take().empty());
    // The count of omitted frames starts over as well: had it stayed at 2, the notice would come
    // back as a second line.
    log.Add(false, startDtCon, sizeof startDtCon);
    EXPECT_EQ(log.Take().size(), 1u);
}

}  // namespace
}  // namespace orvo::conformance
