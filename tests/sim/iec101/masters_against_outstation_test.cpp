// The simulator against the real masters: the unbalanced master through a
// whole start (on a clean line and through noise), and the program loop that
// orvo-outstation runs.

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
    EXPECT_EQ(master->ControlState.load(), CONTROL_SELECT_CONFIRMED);
}

INSTANTIATE_TEST_SUITE_P(Line, SimAgainstUnbalancedMaster, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "Noisy" : "Clean"; });

TEST(SimProgramLoop, ServesThroughTheLinkUntilStopped) {
    char dir[] = "/tmp/orvo_sim101_run_XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    Iec101SimOptions options;
    std::string error;
    ASSERT_TRUE(ParseIec101SimOptions(
        {"--protocol", "ph101", "--pty-link", std::string(dir) + "/tty101", "--link-addr-len", "1"},
        options, error))
        << error;
    std::atomic<bool> stop{false};
    int code = -1;
    std::thread runner([&] { code = RunIec101Outstation(options, stop); });
    for (int i = 0; i < 500 && access(options.ptyLink.c_str(), F_OK) != 0; ++i) usleep(2000);
    {
        testing::SimPeer peer(options.ptyLink, options.format);
        ASSERT_TRUE(peer.IsOpen());
        peer.Send(BuildFixed(options.format, 0x49, 1));
        const auto answer = peer.ReadFrames();
        ASSERT_EQ(answer.size(), 1u);
        EXPECT_EQ(answer[0].raw, Bytes({0x10, 0x0B, 0x01, 0x0C, 0x16}));
    }
    stop = true;
    runner.join();
    EXPECT_EQ(code, 0);
    EXPECT_NE(access(options.ptyLink.c_str(), F_OK), 0) << "link removed on exit";
    rmdir(dir);
}

}  // namespace
}  // namespace orvo::sim
