// The simulator against the real masters: the unbalanced master through a
// whole start, on a clean line and through noise.

#include <gtest/gtest.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <string>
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
// The noise before an answer is one red line, at most 32 bytes of it shown.
TEST_P(SimAgainstUnbalancedMaster, StartInterrogationAndConfirmedSelect) {
    CConfigMgr::Instance().ParseFlag = true;
    Mailbox messages;
    CWndInfo messagesReg{VIEW_MESSAGES, &messages};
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
    size_t framesIn = 0, noiseLines = 0;
    for (WindowMessage& m : messages.TakeBatch()) {
        const auto* t = std::get_if<TextBuffer>(&m.payload);
        if (t == nullptr) continue;
        framesIn += t->text.find("接收>> ") != std::string::npos;
        const size_t at = t->text.find("丢弃无效字节: ");
        if (at == std::string::npos) continue;
        ++noiseLines;
        EXPECT_EQ(t->colour, COLOR_RED);
        // Hex pairs shown: the bytes after the prefix, up to the count or the reason.
        std::string shown = t->text.substr(at + std::string("丢弃无效字节: ").size());
        shown = shown.substr(0, std::min(shown.find(" ..."), shown.find(" (")));
        EXPECT_LE((shown.size() + 1) / 3, 32u) << t->text;
    }
    if (GetParam()) {
        EXPECT_GT(noiseLines, 0u);
        EXPECT_LE(noiseLines, framesIn) << "one line per run of noise, not one per byte";
    } else {
        EXPECT_EQ(noiseLines, 0u);
    }

    master->SelectControl(0x6001, 1);
    Run(1000);
    EXPECT_EQ(master->ControlStateNow(), CONTROL_SELECT_CONFIRMED);
}

INSTANTIATE_TEST_SUITE_P(Line, SimAgainstUnbalancedMaster, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "Noisy" : "Clean"; });

}  // namespace
}  // namespace orvo::sim
