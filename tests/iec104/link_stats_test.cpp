// The link statistics of a 104 master after a scripted run against the
// simulator: what the master counted must agree exactly with what the
// simulator sent and received, and with the faults the script caused.

#include "runtime/link_stats.h"

#include <algorithm>
#include <map>

#include "master_fixture.h"
#include "session/command_procedure.h"

namespace orvo::test {
namespace {

class LinkStatsRunTest : public MasterFixture {
protected:
    LinkStatsSnapshot Snap() { return master_->Stats().Snapshot(); }

    // The master's frames as the simulator read them, by format.
    std::map<iec104::FrameFormat, uint64_t> SentByFormat() const {
        std::map<iec104::FrameFormat, uint64_t> n;
        for (auto& f : sim_->ReceivedFrames()) ++n[iec104::FormatOf(f[2])];
        return n;
    }
    uint64_t SimSentTestFrames() const {
        uint64_t n = 0;
        for (auto& f : sim_->ReceivedFrames()) n += f[2] == 0x43 ? 1 : 0;
        return n;
    }
    bool AllReceived() {
        const auto sim = sim_->Stats();
        const LinkStatsSnapshot s = Snap();
        return s[STAT_RECEIVED_I] == sim.iFramesSent && s[STAT_BYTES_RECEIVED] == sim.bytesSent;
    }
};

TEST_F(LinkStatsRunTest, GarbageRefusalSilenceAndReconnectAreCountedExactly) {
    sim::Iec104OutstationConfig config;
    config.points = {{iec60870::M_SP_NA_1, 1, 1},
                     {iec60870::M_SP_NA_1, 2, 0},
                     {iec60870::M_DP_NA_1, 3, 2},
                     {iec60870::M_ME_NC_1, 0x4001, 1.5},
                     {iec60870::M_ME_NB_1, 0x4002, 7}};
    config.selectReply = sim::SimReply::Refuse;
    config.setpointReply = sim::SimReply::Silent;
    config.splitWrites = 5;  // every frame arrives in pieces
    StartSim(config);
    StartMaster([](Iec104Params& p) {
        p.pollingInterval = 0;
        p.pollingKwhInterval = 0;
    });
    BringUp();

    // The first interrogation: the answer comes 250 ms after the command.
    ASSERT_TRUE(PumpUntilSimGot([](auto& f) { return f.size() > 6 && f[6] == 100; }));
    clock_.Advance(250);
    ASSERT_TRUE(PumpUntil([&] { return Snap()[STAT_INTERROGATIONS] == 1; }));
    EXPECT_EQ(Snap()[STAT_LAST_INTERROGATION_MS], 250u);
    EXPECT_EQ(Snap()[STAT_LAST_INTERROGATION_POINTS], 5u);

    // Garbage between frames, a refused select, a setpoint never answered.
    sim_->SendRaw({0xAA, 0xBB, 0xCC});
    master_->SelectControl(master_->YkBase + 1, 1);
    ASSERT_TRUE(PumpUntil([&] { return Snap()[STAT_COMMANDS_REFUSED] == 1; }));
    // The setpoint's time-out is the command procedure's, reported to the
    // statistics when it gives the setpoint up.
    CCommandProcedure procedure(*master_);
    procedure.Setpoint(master_->YtBase + 1, 2.5f);
    ASSERT_TRUE(PumpUntilSimGot([](auto& f) { return f.size() > 6 && f[6] == 50; }));
    Turn();
    clock_.Advance(30000);
    procedure.Advance(CCommandProcedure::kDefaultTimeoutMs - 1);
    Turn();
    EXPECT_EQ(Snap()[STAT_COMMANDS_TIMED_OUT], 0u);
    procedure.Advance(1);
    EXPECT_EQ(Snap()[STAT_COMMANDS_TIMED_OUT], 1u);
    // The half minute also ran out t3: the link test reaches the device, and
    // its confirmation comes back whole before the device hangs up.
    ASSERT_TRUE(PumpUntilSimGot([](auto& f) { return f.size() >= 6 && f[2] == 0x43; }));
    ASSERT_TRUE(PumpUntil([&] { return HasLine("收到 TESTFR_CON"); }));

    // The device drops the connection (once the master has read everything
    // it sent); the master reconnects t0 later.
    ASSERT_TRUE(PumpUntil([&] { return AllReceived(); }));
    sim_->CloseConnection();
    ASSERT_TRUE(PumpUntil([&] { return !LinkActive(); }));
    clock_.Advance(10 * 1000 + 1);
    BringUp();
    ASSERT_TRUE(PumpUntil([&] { return Snap()[STAT_INTERROGATIONS] == 2 && AllReceived(); }));

    const LinkStatsSnapshot s = Snap();
    const auto sim = sim_->Stats();
    const auto sent = SentByFormat();
    EXPECT_EQ(s[STAT_RECEIVED_I], sim.iFramesSent);
    EXPECT_EQ(s[STAT_BYTES_RECEIVED], sim.bytesSent);
    EXPECT_EQ(s[STAT_SENT_I], sim.iFramesReceived);
    EXPECT_EQ(s[STAT_SENT_I], sent.at(iec104::FRAME_I));
    EXPECT_EQ(s[STAT_SENT_S], sent.count(iec104::FRAME_S) ? sent.at(iec104::FRAME_S) : 0u);
    EXPECT_EQ(s[STAT_SENT_U], sent.at(iec104::FRAME_U));
    EXPECT_EQ(s[STAT_T3_TIMEOUTS], SimSentTestFrames());
    EXPECT_EQ(s[STAT_UNFRAMED], 1u);
    EXPECT_EQ(s[STAT_DISCARDED_BYTES], 3u);
    EXPECT_EQ(s[STAT_LINK_UPS], 2u);
    EXPECT_EQ(s[STAT_LINK_DOWNS], 1u);
    EXPECT_EQ(s[STAT_RECONNECTS], 1u);
    EXPECT_EQ(s[STAT_SEQUENCE_ERRORS], 0u);
    EXPECT_EQ(s[STAT_T1_TIMEOUTS], 0u);
    EXPECT_EQ(s[STAT_T2_TIMEOUTS], 0u);
    // Two interrogations (confirmed), the refused select, the silent setpoint.
    EXPECT_EQ(s[STAT_COMMANDS_SENT], 4u);
    EXPECT_EQ(s[STAT_COMMANDS_CONFIRMED], 2u);
    EXPECT_EQ(s[STAT_COMMANDS_REFUSED], 1u);
    EXPECT_EQ(s[STAT_COMMANDS_TIMED_OUT], 1u);
    EXPECT_EQ(s.sentTi[100], 2u);
    EXPECT_EQ(s.sentTi[45], 1u);
    EXPECT_EQ(s.sentTi[50], 1u);
    EXPECT_EQ(s.receivedTi[70], 2u);  // end of initialisation on each connection
    EXPECT_EQ(s.receivedCause[20],
              s.receivedTi[1] + s.receivedTi[3] + s.receivedTi[13] + s.receivedTi[11]);
    EXPECT_EQ(s.receivedTi[45], 1u);

    // A reset is a baseline: everything reads 0 until something happens.
    const LinkStatsSnapshot since = Snap().Since(s);
    for (const StatRow& row : StatRows()) EXPECT_EQ(since[row.counter], 0u) << row.name;
}

TEST_F(LinkStatsRunTest, SequenceErrorAndStartDtTimeout) {
    sim::Iec104OutstationConfig config;
    config.confirmStartDt = false;
    StartSim(config);
    StartMaster();
    ASSERT_TRUE(PumpUntilSimGot([](auto& f) { return f.size() >= 6 && f[2] == 0x07; }));
    clock_.Advance(30 * 1000 + 1);
    ASSERT_TRUE(PumpUntil([&] { return Snap()[STAT_T1_TIMEOUTS] == 1; }));
    EXPECT_EQ(Snap()[STAT_LINK_UPS], 0u);

    sim_->Update([](auto& c) { c.confirmStartDt = true; });
    clock_.Advance(10 * 1000 + 1);
    BringUp();
    // An I-frame with N(S) far from what the master expects.
    sim_->SendRaw({0x68, 0x0E, 0x20, 0x00, 0x00, 0x00, 1, 1, 3, 0, 1, 0, 1, 0, 0, 0});
    ASSERT_TRUE(PumpUntil([&] { return Snap()[STAT_SEQUENCE_ERRORS] == 1; }));
    Turn();
    EXPECT_EQ(Snap()[STAT_LINK_DOWNS], 1u);
}

}  // namespace
}  // namespace orvo::test
