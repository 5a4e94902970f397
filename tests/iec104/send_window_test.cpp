// The master's side of the 104 send window: at most k I-frames without an
// acknowledgement, t1 for the oldest of them, nothing after STOPDT_CON, and
// STOPDT before the connection closes at Stop.

#include "master_fixture.h"
#include "scripted_device.h"

namespace orvo::test {
namespace {

constexpr uint8_t kStopDtAct[] = {0x68, 0x04, 0x13, 0x00, 0x00, 0x00};

class DeviceFixture : public MasterFixture {
protected:
    void StartAgainstDevice(int k) {
        StartMaster([&](Iec104Params& p) {
            p.remotePort = device_.Port();
            p.k = k;
            p.t1 = 5;
        });
        ASSERT_TRUE(Pump([&] { return LinkActive(); }));
    }
    // Loop turns with the device answering between them.
    bool Pump(const std::function<bool()>& done) {
        return PumpUntil([&] {
            device_.Poll();
            return done();
        });
    }
    std::vector<uint8_t> IFrameTypes() {
        std::vector<uint8_t> types;
        for (const auto& f : device_.IFrames()) types.push_back(f[6]);
        return types;
    }

    ScriptedDevice device_;
};

class SendWindowTest : public DeviceFixture, public ::testing::WithParamInterface<int> {};

// The device confirms every command and never acknowledges (N(R) stays 0).
TEST_P(SendWindowTest, AtMostKUnacknowledgedThenT1EndsTheConnection) {
    const int k = GetParam();
    StartAgainstDevice(k);
    // An interrogation first (so no fallback interrogation joins in), then
    // clock synchronisations and counter interrogations by turns.
    std::vector<uint8_t> issued;
    for (int i = 0; i < k + 3; ++i) {
        if (i == 0) {
            master_->GeneralInterrogation();
            issued.push_back(100);
        } else if (i % 2 == 1) {
            master_->ClockSync();
            issued.push_back(103);
        } else {
            master_->CounterInterrogation();
            issued.push_back(101);
        }
    }
    ASSERT_TRUE(Pump([&] { return static_cast<int>(device_.IFrames().size()) >= k; }));
    // Every confirmation handled: whatever the master sent is in the device's hands.
    ASSERT_TRUE(Pump([&] { return master_->GetRecvSeq() == k; }));
    Turn(5);
    device_.Poll();
    EXPECT_EQ(device_.IFrames().size(), static_cast<size_t>(k));
    EXPECT_EQ(master_->GetUnackedSent(), k);
    EXPECT_EQ(master_->GetWaitingIFrames(), 3u);

    // One acknowledged: one more goes out, the next in the order issued.
    device_.Send(iec104::BuildSFrame(1));
    device_.nr = 1;  // its later frames acknowledge no more, and no less
    ASSERT_TRUE(Pump([&] { return static_cast<int>(device_.IFrames().size()) == k + 1; }));
    const std::vector<uint8_t> expected(issued.begin(), issued.begin() + k + 1);
    EXPECT_EQ(IFrameTypes(), expected);
    EXPECT_EQ(iec104::GetSequence(&device_.IFrames().back()[2]), k);
    EXPECT_EQ(master_->GetWaitingIFrames(), 2u);

    // t1 after the oldest unacknowledged frame went out, and not before.
    clock_.Advance(5000);
    Turn(3);
    EXPECT_EQ(CountContaining("T1超时"), 0);
    EXPECT_TRUE(LinkActive());
    clock_.Advance(1);
    Turn();
    EXPECT_TRUE(HasLine("T1超时，发送的I帧未被确认，断开重连...", COLOR_RED));
    EXPECT_EQ(master_->GetLinkState(), LINK_DISCONNECTED);
    ASSERT_TRUE(Pump([&] { return !device_.Connected(); }));

    // The normal reconnect t0 later, from sequence number 0 with an empty window.
    clock_.Advance(10001);
    ASSERT_TRUE(Pump([&] { return LinkActive(); }));
    EXPECT_EQ(device_.Connections(), 2);
    EXPECT_TRUE(HasLine("连接已断开，2 帧等待发送的I帧未发送", COLOR_RED));
    EXPECT_EQ(master_->GetUnackedSent(), 0);
    EXPECT_EQ(master_->GetWaitingIFrames(), 0u);
    EXPECT_EQ(master_->GetSendSeq(), 0);
}

INSTANTIATE_TEST_SUITE_P(Link, SendWindowTest, ::testing::Values(1, 3),
                         [](const auto& info) { return "K" + std::to_string(info.param); });

TEST_F(DeviceFixture, AfterStopDtConNoIFrameIsHandledOrSentUntilStartDt) {
    StartAgainstDevice(1);
    master_->GeneralInterrogation();
    master_->ClockSync();                                           // waits for the window
    ASSERT_TRUE(Pump([&] { return master_->GetRecvSeq() == 1; }));  // the confirmation
    EXPECT_EQ(master_->GetWaitingIFrames(), 1u);

    device_.Send(iec104::BuildUFrame(iec104::U_STOPDT_CON));
    device_.SendAsdu({1, 0x01, 3, 0, 1, 0, 5, 0, 0, 1});  // a single point, spontaneous
    device_.Send(iec104::BuildSFrame(1));
    ASSERT_TRUE(Pump([&] { return HasLine("收到 S帧, 对方确认序号: 1"); }));
    Turn(3);
    device_.Poll();
    EXPECT_TRUE(HasLine("收到 STOPDT_CON"));
    EXPECT_TRUE(HasLine("数据传输已停止(STOPDT)，收到的I帧 N(S)=1 未处理", COLOR_RED));
    EXPECT_TRUE(updates_.empty()) << "the I-frame after STOPDT_CON was used";
    EXPECT_EQ(master_->GetRecvSeq(), 1);
    EXPECT_EQ(device_.IFrames().size(), 1u) << "an I-frame went out after STOPDT_CON";
    master_->GeneralInterrogation();
    Turn(3);
    device_.Poll();
    EXPECT_EQ(device_.IFrames().size(), 1u);

    // The reconnect starts data transfer again; then I-frames count once more.
    clock_.Advance(10001);
    ASSERT_TRUE(Pump([&] { return LinkActive(); }));
    device_.SendAsdu({1, 0x01, 3, 0, 1, 0, 5, 0, 0, 1});
    ASSERT_TRUE(Pump([&] { return !updates_.empty(); }));
    EXPECT_EQ(master_->GetRecvSeq(), 1);
}

struct StopCase {
    const char* name;
    bool confirms;
    const char* line;
    int32_t colour;
};
void PrintTo(const StopCase& c, std::ostream* os) {
    *os << c.name;
}

class StopTest : public MasterFixture, public ::testing::WithParamInterface<StopCase> {};

// Stop ends data transfer before it closes: STOPDT_ACT, then a brief wait for
// the confirmation (the simulator runs on its own thread meanwhile).
TEST_P(StopTest, StopDtGoesOutBeforeTheConnectionCloses) {
    const StopCase& tc = GetParam();
    sim::Iec104OutstationConfig c;
    c.sendEndOfInit = false;
    StartSim(c);
    StartMaster();
    BringUp();
    if (!tc.confirms) sim_->Update([](auto& cfg) { cfg.silent = true; });
    master_->ExitInstance();
    Collect();
    const std::vector<uint8_t> stopDt(std::begin(kStopDtAct), std::end(kStopDtAct));
    EXPECT_TRUE(SimGot([&](const auto& f) { return f == stopDt; }));
    EXPECT_TRUE(HasLine("发送 STOPDT_ACT", COLOR_BLACK));
    EXPECT_TRUE(HasLine(tc.line, tc.colour)) << tc.line;
    EXPECT_EQ(HasLine("未收到 STOPDT_CON，关闭连接"), !tc.confirms);
    EXPECT_TRUE(sim_->WaitFor([](auto& s, auto&) { return !s.connected; }, 5000));
    master_.reset();
}

INSTANTIATE_TEST_SUITE_P(
    Link, StopTest,
    ::testing::Values(StopCase{"Confirmed", true, "收到 STOPDT_CON", COLOR_BLACK},
                      StopCase{"Unanswered", false, "未收到 STOPDT_CON，关闭连接", COLOR_RED}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace orvo::test
