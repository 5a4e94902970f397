// The simulator against the real masters: the unbalanced master through a
// whole start, on a clean line and through noise.

#include <gtest/gtest.h>
#include <poll.h>
#include <unistd.h>

#include <atomic>
#include <thread>

#include "runtime/config_mgr.h"
#include "sim/iec101/iec101_outstation.h"
#include "sim/iec101/sim_peer.h"
#include "sim/iec101/station_master_fixture.h"

namespace orvo::sim {
namespace {

class SimAgainstUnbalancedMaster : public testing::StationAndMaster,
                                   public ::testing::WithParamInterface<bool> {};

// With noise (start bytes included) before every answer, the master finds each
// answer at once: no time-out, no retransmission, the same start as on a clean line.
TEST_P(SimAgainstUnbalancedMaster, StartInterrogationAndConfirmedSelect) {
    CConfigMgr::Instance().ParseFlag = true;
    Iec101SimOptions options;
    options.garbage = GetParam();
    AddDefaultPoints(options, 5, 3, 2);
    Start(options);

    Run(10000);  // 10 s of polling
    EXPECT_TRUE(master->LinkState().linkUp);
    size_t perKind[3] = {};
    for (const PointUpdate& p : points)
        if (p.kind >= 0 && p.kind < 3) ++perKind[p.kind];
    EXPECT_EQ(perKind[POINT_STATUS], 5u);
    EXPECT_EQ(perKind[POINT_MEASURED], 3u);
    EXPECT_EQ(perKind[POINT_TOTALS], 2u) << "counter interrogation after the interrogation";
    EXPECT_EQ(station->RepeatedFrames(), 0u);
    size_t timeouts = 0;
    for (WindowMessage& m : out.TakeBatch()) {
        if (auto* t = std::get_if<TextBuffer>(&m.payload))
            timeouts += t->text.find("等待应答超时") != std::string::npos;
    }
    EXPECT_EQ(timeouts, 0u);

    master->SelectControl(0x6001, 1);
    Run(1000);
    EXPECT_EQ(master->ControlStateNow(), CONTROL_SELECT_CONFIRMED);
}

INSTANTIATE_TEST_SUITE_P(Line, SimAgainstUnbalancedMaster, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "Noisy" : "Clean"; });

}  // namespace
}  // namespace orvo::sim
