// The simulator against the real masters: the unbalanced master through a
// whole start, on a clean line and through noise.

#include <gtest/gtest.h>
#include <poll.h>
#include <unistd.h>

#include <atomic>
#include <thread>

#include "iec101/iec101_thread.h"
#include "platform/clock.h"
#include "runtime/config_mgr.h"
#include "runtime/mailbox.h"
#include "runtime/records.h"
#include "runtime/wnd_info.h"
#include "sim/iec101/iec101_outstation.h"
#include "sim/iec101/sim_peer.h"

namespace orvo::sim {
namespace {

class SimAgainstUnbalancedMaster : public ::testing::TestWithParam<bool> {};

// With noise (start bytes included) before every answer, the master finds each
// answer at once: no time-out, no retransmission, the same start as on a clean line.
TEST_P(SimAgainstUnbalancedMaster, StartInterrogationAndConfirmedSelect) {
    const bool noise = GetParam();
    CConfigMgr::Instance().ParseFlag = true;
    Mailbox out, data;
    CWndInfo outReg(VIEW_OUTPUT, &out), dataReg(VIEW_DATA, &data);
    platform::FakeClock clock;

    Iec101SimOptions options;
    options.balanced = false;
    options.garbage = noise;
    AddDefaultPoints(options, 5, 3, 2);
    CIec101Outstation station(options);
    station.SetClock(&clock);
    std::string error;
    ASSERT_TRUE(station.Open(error)) << error;

    Json::Value params;
    params["device"] = station.DevicePath();
    params["is_polling_kwh"] = 1;
    auto master = CreateIec101Master(params);
    master->SetClock(&clock);
    ASSERT_TRUE(master->InitInstance());

    auto settle = [&] {
        for (int quiet = 0; quiet < 2;) {
            const size_t before = station.ReceivedFrames().size() + master->ReceivedBytes();
            pollfd p{station.ControllerFd(), POLLIN, 0};
            ::poll(&p, 1, 3);
            station.Step();
            master->RunOnce(3);
            quiet =
                station.ReceivedFrames().size() + master->ReceivedBytes() == before ? quiet + 1 : 0;
        }
    };
    std::vector<PointUpdate> points;
    for (int i = 0; i < 100; ++i) {  // 10 s of polling, 100 ms at a time
        clock.Advance(100);
        settle();
        for (WindowMessage& m : data.TakeBatch())
            if (auto* p = std::get_if<PointUpdate>(&m.payload)) points.push_back(*p);
    }
    EXPECT_TRUE(master->LinkState().linkUp);
    size_t perKind[3] = {};
    for (const PointUpdate& p : points)
        if (p.kind >= 0 && p.kind < 3) ++perKind[p.kind];
    EXPECT_EQ(perKind[POINT_STATUS], 5u);
    EXPECT_EQ(perKind[POINT_MEASURED], 3u);
    EXPECT_EQ(perKind[POINT_TOTALS], 2u) << "counter interrogation after the interrogation";
    EXPECT_EQ(station.RepeatedFrames(), 0u);
    size_t timeouts = 0;
    for (WindowMessage& m : out.TakeBatch()) {
        if (auto* t = std::get_if<TextBuffer>(&m.payload))
            timeouts += t->text.find("等待应答超时") != std::string::npos;
    }
    EXPECT_EQ(timeouts, 0u);

    master->SelectControl(0x6001, 1);
    for (int i = 0; i < 10; ++i) {
        clock.Advance(100);
        settle();
    }
    EXPECT_EQ(master->ControlState.load(), CONTROL_SELECT_CONFIRMED);
    master->ExitInstance();
    dataReg.Unregister();
    outReg.Unregister();
}

INSTANTIATE_TEST_SUITE_P(Line, SimAgainstUnbalancedMaster, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "Noisy" : "Clean"; });

}  // namespace
}  // namespace orvo::sim
