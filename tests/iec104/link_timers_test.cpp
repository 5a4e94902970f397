// The 104 master's timers: every deadline the link checks is one the loop
// wakes for, received I-frames are acknowledged in time for the device's t1,
// and the first interrogation goes out once.

#include <string>

#include "iec60870/asdu_types.h"
#include "master_fixture.h"
#include "runtime/link_stats.h"
#include "scripted_device.h"
#include "support/tls_fixture.h"

namespace orvo::test {
namespace {

class LinkDeadlineTest;

// One deadline: the state that arms it, the wait the master names for it,
// and the line that shows it passed.
struct DeadlineCase {
    const char* name;
    void (*params)(Iec104Params&);  // after the table's own values; may be null
    void (*arrange)(LinkDeadlineTest&);
    int due;  // ms
    const char* line;
};
void PrintTo(const DeadlineCase& c, std::ostream* os) {
    *os << c.name;
}

// Against a device the test scripts on a raw socket (it speaks only when the
// test lets it), or against the simulator where TLS is wanted.
class LinkDeadlineTest : public MasterFixture, public ::testing::WithParamInterface<DeadlineCase> {
public:
    // For the table's arrangements.
    using MasterFixture::clock_;
    using MasterFixture::CountContaining;
    using MasterFixture::HasLine;
    using MasterFixture::master_;
    using MasterFixture::PumpUntil;
    using MasterFixture::sim_;
    using MasterFixture::Turn;

    void Start(std::function<void(Iec104Params&)> change = {}) {
        StartMaster([&](Iec104Params& p) {
            p.remotePort = sim_ ? sim_->Port() : device_.Port();
            p.t0 = 10;
            p.t1 = 15;
            p.t2 = 5;
            p.t3 = 20;
            p.t2Ack = 10;
            p.pollingInterval = 60;
            p.pollingKwhInterval = 2;
            if (GetParam().params) GetParam().params(p);
            if (change) change(p);
        });
    }
    // The device confirms STARTDT; nothing else arrives.
    void Active() {
        device_.confirmCommands = false;
        Start();
        ASSERT_TRUE(PumpUntil([&] {
            device_.Poll();
            return LinkActive();
        }));
    }
    // Active, and the interrogation sent by hand (no fallback any more),
    // never acknowledged.
    void Interrogated() {
        Active();
        master_->GeneralInterrogation();
        ASSERT_EQ(master_->GetUnackedSent(), 1);
    }
    // Interrogated, and the interrogation acknowledged: an idle link.
    void Idle() {
        Interrogated();
        device_.Send(iec104::BuildSFrame(1));
        ASSERT_TRUE(PumpUntil([&] { return master_->GetUnackedSent() == 0; }));
    }
    // TLS against the simulator, whose server context `station` sets up.
    void Secured(const std::function<void(platform::TlsSettings&)>& station,
                 std::function<void(Iec104Params&)> change = {}) {
        const TlsFiles& f = TlsFiles::Get();
        platform::TlsSettings s;
        s.certFile = f.station;
        s.keyFile = f.stationKey;
        s.caPath = f.ca;
        station(s);
        sim::Iec104OutstationConfig c;
        std::string error;
        c.tls = platform::TlsContext::Create(platform::TlsRole::Server, s, &error);
        ASSERT_TRUE(c.tls) << error;
        StartSim(std::move(c));
        Start([&](Iec104Params& p) {
            p.tlsEnabled = 1;
            p.tlsCa = f.ca;
            p.tlsCert = f.master;
            p.tlsKey = f.masterKey;
            if (change) change(p);
        });
    }

    ScriptedDevice device_;
};

TEST_P(LinkDeadlineTest, TheLoopWakesExactlyWhenItPasses) {
    const DeadlineCase& tc = GetParam();
    tc.arrange(*this);
    if (HasFatalFailure()) return;
    Turn(3);  // what is on its way arrives; the device says nothing more
    ASSERT_EQ(master_->MsUntilDue(), tc.due);
    const int before = CountContaining(tc.line);
    if (tc.due > 0) {
        clock_.Advance(static_cast<uint32_t>(tc.due - 1));
        Turn(3);
        EXPECT_EQ(CountContaining(tc.line), before) << "not a millisecond early";
    }
    clock_.Advance(1);
    Turn(3);
    EXPECT_GT(CountContaining(tc.line), before);
}

INSTANTIATE_TEST_SUITE_P(
    Iec104, LinkDeadlineTest,
    ::testing::Values(
        DeadlineCase{"ReconnectAfterT0", nullptr,
                     [](LinkDeadlineTest& t) {
                         t.Active();
                         t.device_.Close();
                         ASSERT_TRUE(t.PumpUntil(
                             [&] { return t.master_->GetLinkState() == LINK_DISCONNECTED; }));
                     },
                     10001, "重新连接"},
        DeadlineCase{"ConnectionNotCompleteWithinT0", nullptr,
                     [](LinkDeadlineTest& t) {
                         // The device takes the TCP connection but never
                         // answers the TLS handshake.
                         t.Start([](Iec104Params& p) {
                             p.tlsEnabled = 1;
                             p.tlsCa = TlsFiles::Get().ca;
                         });
                     },
                     10001, "连接超时!"},
        DeadlineCase{"TlsDeviceThatSendsNoSessionTicket", nullptr,
                     [](LinkDeadlineTest& t) {
                         t.Secured([](platform::TlsSettings& s) { s.sessionTickets = false; });
                         ASSERT_TRUE(
                             t.PumpUntil([&] { return t.sim_->Stats().tlsHandshakes == 1; }));
                         EXPECT_EQ(t.master_->GetLinkState(), LINK_CONNECTING);
                         EXPECT_EQ(t.CountContaining("TLS已建立"), 0);
                     },
                     1001, "TLS已建立"},
        DeadlineCase{"StartDtNotConfirmedWithinT1", nullptr,
                     [](LinkDeadlineTest& t) {
                         t.Start();  // connected by the kernel, never answered
                         ASSERT_TRUE(t.PumpUntil(
                             [&] { return t.master_->GetLinkState() == LINK_STARTING; }));
                     },
                     15001, "等待STARTDT_CON超时!"},
        DeadlineCase{"IFrameNotAcknowledgedWithinT1", nullptr,
                     [](LinkDeadlineTest& t) { t.Interrogated(); }, 15001, "T1超时"},
        DeadlineCase{"IdleForT3", nullptr, [](LinkDeadlineTest& t) { t.Idle(); }, 20001,
                     "发送 TESTFR_ACT"},
        DeadlineCase{"TestFrameNotConfirmedWithinT2", nullptr,
                     [](LinkDeadlineTest& t) {
                         t.Idle();
                         t.clock_.Advance(20001);
                         t.Turn();
                         ASSERT_TRUE(t.HasLine("发送 TESTFR_ACT"));
                     },
                     5001, "T2超时"},
        DeadlineCase{"NothingForAMinute", [](Iec104Params& p) { p.t3 = 100; },
                     [](LinkDeadlineTest& t) { t.Idle(); }, 60001, "60秒无数据接收"},
        DeadlineCase{"IFrameReceivedNotAcknowledgedWithinT2Ack", nullptr,
                     [](LinkDeadlineTest& t) {
                         t.Idle();
                         t.device_.nr = 1;
                         t.device_.SendAsdu({1, 0x01, 3, 0, 1, 0, 5, 0, 0, 1});
                         ASSERT_TRUE(t.PumpUntil([&] { return t.master_->GetRecvSeq() == 1; }));
                     },
                     10001, "发送>> 68 04 01 00 02 00"},
        DeadlineCase{"TlsKeysRenewed",
                     [](Iec104Params& p) {
                         p.tlsRekeyS = 5;
                         p.pollingKwhInterval = 0;
                     },
                     [](LinkDeadlineTest& t) {
                         t.Secured([](platform::TlsSettings&) {});
                         ASSERT_TRUE(t.PumpUntil([&] { return t.HasLine("总召结束"); }));
                     },
                     5001, "TLS密钥已更新"},
        DeadlineCase{"NoEndOfInitialisation", nullptr, [](LinkDeadlineTest& t) { t.Active(); },
                     1000, "兜底下发首次总招指令"},
        DeadlineCase{"PeriodicInterrogation", [](Iec104Params& p) { p.pollingInterval = 5; },
                     [](LinkDeadlineTest& t) { t.Interrogated(); }, 5001, "定时启动总招指令"},
        DeadlineCase{"CounterInterrogationAfterTheInterrogation", nullptr,
                     [](LinkDeadlineTest& t) {
                         t.Interrogated();
                         t.device_.nr = 1;
                         t.device_.SendAsdu({100, 1, 10, 0, 1, 0, 0, 0, 0, 20});
                         ASSERT_TRUE(t.PumpUntil([&] { return t.HasLine("总召结束"); }));
                     },
                     2001, "发送电能召唤命令"}),
    [](const auto& info) { return std::string(info.param.name); });

// A device whose end of initialisation never comes, and the master's
// counter interrogation off: what the device sends stays unacknowledged
// until the master says otherwise.
class AcknowledgementTest : public MasterFixture {
protected:
    void SetUp() override {
        MasterFixture::SetUp();
        sim::Iec104OutstationConfig c;
        c.sendEndOfInit = false;
        StartSim(c);
        StartMaster([](Iec104Params& p) { p.pollingKwhInterval = 0; });
        BringUp();
    }
    int SFrames() { return CountContaining("发送>> 68 04 01 00"); }
};

TEST_F(AcknowledgementTest, FewerThanWIFramesAreAcknowledgedT2AckAfterTheOldest) {
    master_->GeneralInterrogation();
    ASSERT_TRUE(PumpUntil([&] { return HasLine("总召结束"); }));  // two I-frames, w is 8
    clock_.Advance(10000);
    Turn(3);
    EXPECT_EQ(SFrames(), 0);
    clock_.Advance(1);
    Turn();
    EXPECT_EQ(CountContaining("发送>> 68 04 01 00 04 00"), 1) << "N(R) 2: both";
    clock_.Advance(10001);
    Turn(3);
    EXPECT_EQ(SFrames(), 1) << "nothing new, nothing to acknowledge";

    // The master's own I-frame acknowledges too: no S-frame after it.
    sim_->Update([](auto& c) { c.silent = true; });
    sim_->SendAsdu({1, 0x01, 3, 0, 1, 0, 5, 0, 0, 1});
    ASSERT_TRUE(PumpUntil([&] { return master_->GetRecvSeq() == 3; }));
    master_->GeneralInterrogation();
    clock_.Advance(10001);
    Turn(3);
    EXPECT_EQ(SFrames(), 1);
}

// Against a station that closes the connection when its I-frames stay
// unacknowledged for t1 (15 s, as usual in the field), a link that carries
// little after its start-up stays up; both run on the test's clock.
class QuietLinkHeldTest : public MasterFixture {};

TEST_F(QuietLinkHeldTest, FortyFiveSecondsAgainstAStationWithT1) {
    sim::Iec104OutstationConfig c;
    c.t1Seconds = 15;
    c.points = {{iec60870::M_SP_NA_1, 1, 1}, {iec60870::M_ME_NC_1, 0x4001, 2.5}};
    sim_ = std::make_unique<sim::CIec104Outstation>(c);
    sim_->SetClock(&clock_);
    ASSERT_TRUE(sim_->Start());
    StartMaster();
    BringUp();
    // A small burst of spontaneous data after the start-up.
    sim_->SendObjects({{iec60870::M_SP_NA_1, 2, 1}, {iec60870::M_SP_NA_1, 3, 0}}, 3);
    // Each side has read all the other sent: the clock moves on from there only.
    auto settled = [&] {
        const auto station = sim_->Stats();
        const LinkStatsSnapshot master = master_->Stats().Snapshot();
        return master[STAT_BYTES_RECEIVED] == station.bytesSent &&
               station.iFramesReceived + station.sFramesReceived + station.uFramesReceived ==
                   master.FramesSent();
    };
    for (int ms = 0; ms < 45000; ms += 250) {
        ASSERT_TRUE(PumpUntil(settled)) << ms;
        clock_.Advance(250);
        Turn(2);
    }
    ASSERT_TRUE(PumpUntil(settled));
    EXPECT_TRUE(LinkActive());
    EXPECT_EQ(sim_->Stats().connections, 1u);
    EXPECT_EQ(CountContaining("连接已被设备关闭"), 0);
    EXPECT_GE(master_->Stats().Snapshot()[STAT_SENT_S], 1u);
}

// The system clock moves on while a turn runs: the fallback interrogation is
// stamped a little after the turn's `now`, which must not read as a periodic
// interrogation long overdue.
class CreepingClock final : public platform::Clock {
public:
    explicit CreepingClock(uint32_t start) : now_(start) {}
    uint32_t Ticks() const override { return now_.fetch_add(1, std::memory_order_relaxed); }

private:
    mutable std::atomic<uint32_t> now_;
};

TEST_F(AcknowledgementTest, OneInterrogationPerStartWhileTheClockMovesOn) {
    CreepingClock creeping(clock_.Ticks());
    master_->SetClock(&creeping);
    ASSERT_TRUE(PumpUntil([&] { return HasLine("总召结束"); }, 3000));
    Turn(5);
    EXPECT_EQ(CountContaining("兜底下发首次总招指令"), 1);
    EXPECT_EQ(CountContaining("定时启动总招指令"), 0);
    EXPECT_EQ(SentIFrames(iec60870::C_IC_NA_1).size(), 1u);
    master_->SetClock(&clock_);
}

}  // namespace
}  // namespace orvo::test
