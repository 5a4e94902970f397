// Connection, APCI framing and the link timers of the 104 master.

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include "iec60870/point_format.h"
#include "master_fixture.h"
#include "runtime/link_stats.h"

namespace orvo::test {
namespace {

using iec104::FormatOf;
using iec104::FRAME_I;
using iec104::FRAME_S;

// The size test runs first, so a shorter frame is rejected before its octets are read. The
// function is compared with the whole first control octet, for example 0x43 for a TESTFR_ACT.
bool IsU(const std::vector<uint8_t>& f, uint8_t function) {
    return f.size() == 6 && f[0] == 0x68 && f[2] == function;
}

// A port with nothing listening on it.
uint16_t ClosedPort() {
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    // Zero-initialising leaves sin_port at 0, which makes bind pick a free port; getsockname then
    // reads the chosen number back into the same structure.
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
    socklen_t n = sizeof a;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &n);
    ::close(fd);
    // The socket is bound but never put into listen, and closed by now, so a connect to this port
    // is refused at once instead of left pending.
    return ntohs(a.sin_port);
}

class LinkTest : public MasterFixture {};

// No simulator runs here. The first attempt fails, the retry waits until more than t0 has passed,
// and a second failure line proves that the retry was a real connect and not just a log line.
TEST_F(LinkTest, RefusedConnectIsRetriedEveryT0) {
    uint16_t port = ClosedPort();
    StartMaster([&](Iec104Params& p) {
        p.remotePort = port;
        p.t0 = 10;
    });
    std::string connecting = "正在连接 127.0.0.1:" + std::to_string(port) + " ...";
    std::string reconnecting = "重新连接 127.0.0.1:" + std::to_string(port) + " ...";
    ASSERT_TRUE(PumpUntil([&] { return CountContaining("连接失败, 错误码: ") == 1; }));
    EXPECT_TRUE(HasLine("连接失败, 错误码: 111 (Connection refused)", COLOR_RED));
    EXPECT_EQ(master_->LinkProblem(),
              "the connection to 127.0.0.1:" + std::to_string(port) + " was refused");
    EXPECT_TRUE(HasLine(connecting, COLOR_BLUE));
    EXPECT_EQ(master_->GetLinkState(), LINK_DISCONNECTED);

    // The retry needs the elapsed time to exceed t0: at 10000 ms nothing happens, at 10001 ms the
    // reconnect line appears.
    clock_.Advance(10000);  // exactly t0: not yet
    Turn(3);
    EXPECT_EQ(CountContaining("重新连接"), 0);
    clock_.Advance(1);
    Turn();
    EXPECT_TRUE(HasLine(reconnecting, COLOR_BLUE));
    ASSERT_TRUE(PumpUntil([&] { return CountContaining("连接失败, 错误码: ") == 2; }));
    // A refusal ends the attempt at once, so the time-out path of a pending connect must not have
    // run as well.
    EXPECT_EQ(CountContaining("连接超时!"), 0);
}

TEST_F(LinkTest, ConnectThatNeverCompletesTimesOutThenRetries) {
    // A listener whose accept queue is full drops further handshakes, so the
    // master's connect stays pending.
    int listener = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    // With a backlog of 0, Linux still queues one completed connection, so three fillers are
    // enough to fill the queue before the master tries.
    ASSERT_EQ(::listen(listener, 0), 0);
    socklen_t n = sizeof a;
    ::getsockname(listener, reinterpret_cast<sockaddr*>(&a), &n);
    std::vector<int> fillers;
    for (int i = 0; i < 3; ++i) {
        // Non-blocking, because a filler whose handshake is dropped would otherwise hang the test
        // in connect. The fillers stay open to the end, since closing one could free a place in
        // the queue.
        int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
        ::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
        fillers.push_back(fd);
    }
    ::usleep(20000);
    StartMaster([&](Iec104Params& p) {
        // The kernel chose the port, so it is converted from network byte order before the master
        // gets it.
        p.remotePort = ntohs(a.sin_port);
        p.t0 = 10;
    });
    Turn(5);
    // If the connect is not pending, its time-out cannot be provoked. GTEST_SKIP returns from the
    // test, so the sockets are closed before it.
    if (master_->GetLinkState() != LINK_CONNECTING) {
        for (int fd : fillers) ::close(fd);
        ::close(listener);
        GTEST_SKIP() << "this kernel completed the handshake anyway";
    }
    clock_.Advance(10001);
    Turn();
    EXPECT_TRUE(HasLine("连接超时!", COLOR_RED));
    EXPECT_EQ(master_->GetLinkState(), LINK_DISCONNECTED);
    EXPECT_EQ(CountContaining("重新连接"), 0);
    // The first t0 is spent waiting for the connect, the second between the time-out and the next
    // attempt. The time-out alone therefore must not start a reconnect, which the check above
    // shows.
    clock_.Advance(10001);  // one attempt every 2 x t0
    Turn();
    EXPECT_EQ(CountContaining("重新连接"), 1);
    for (int fd : fillers) ::close(fd);
    ::close(listener);
}

TEST_F(LinkTest, StartDtTimeoutReconnectsWithSequenceNumbersReset) {
    sim::Iec104OutstationConfig c;
    c.confirmStartDt = false;
    StartSim(c);
    StartMaster();
    // Waiting until the simulator has the STARTDT_ACT makes sure the request is out and its
    // time-out running before the clock is moved.
    ASSERT_TRUE(PumpUntilSimGot([](auto& f) { return IsU(f, iec104::U_STARTDT_ACT); }));
    EXPECT_EQ(master_->GetLinkState(), LINK_STARTING);
    // An I-frame arriving meanwhile moves V(R).
    sim_->SendEndOfInit();
    // V(R) must be something other than 0 here, or the reset checked after the reconnect would
    // prove nothing.
    ASSERT_TRUE(PumpUntil([&] { return master_->GetRecvSeq() == 1; }));

    // The limit is exclusive: 30000 ms still counts as waiting, 30001 ms drops the link.
    clock_.Advance(30000);
    Turn();
    EXPECT_FALSE(HasLine("等待STARTDT_CON超时!"));
    clock_.Advance(1);
    Turn();
    EXPECT_TRUE(HasLine("等待STARTDT_CON超时!", COLOR_RED));
    EXPECT_EQ(master_->GetLinkState(), LINK_DISCONNECTED);

    clock_.Advance(10001);
    // Changed before the turn that reconnects, so the new connection's STARTDT_ACT finds a
    // simulator that confirms it.
    sim_->Update([](auto& cfg) { cfg.confirmStartDt = true; });
    Turn();
    // Checked before BringUp, while no I-frame has crossed the new connection: the zeros come from
    // the reset itself.
    EXPECT_EQ(master_->GetRecvSeq(), 0);
    EXPECT_EQ(master_->GetSendSeq(), 0);
    BringUp();
    EXPECT_EQ(sim_->Stats().connections, 2u);
}

// Without a STARTDT confirmation the link stays in LINK_STARTING, yet a TESTFR_ACT (0x43) must
// still be answered there, and answering it must not be taken for the missing confirmation.
TEST_F(LinkTest, TestFrameFromDeviceIsAnsweredWhileStarting) {
    sim::Iec104OutstationConfig c;
    c.confirmStartDt = false;
    StartSim(c);
    StartMaster();
    ASSERT_TRUE(PumpUntilSimGot([](auto& f) { return IsU(f, iec104::U_STARTDT_ACT); }));
    sim_->SendRaw(Bytes({0x68, 0x04, 0x43, 0x00, 0x00, 0x00}));
    ASSERT_TRUE(PumpUntilSimGot([](auto& f) { return IsU(f, iec104::U_TESTFR_CON); }));
    EXPECT_EQ(master_->GetLinkState(), LINK_STARTING);
    EXPECT_TRUE(HasLine("收到 TESTFR_ACT, 回复 TESTFR_CON", COLOR_BLACK));
}

struct EndOfInitCase {
    const char* name;
    // Selects the trigger under test: the device's own message, or the one-second fallback when
    // that message does not come.
    bool sendEndOfInit;
    uint32_t giAfterMs;  // clock advance after STARTDT_CON when the GI goes out
    // The log line that tells which trigger sent the interrogation; the command itself looks the
    // same in both cases.
    const char* line;
};
// Test names and failure messages show the case by its name.
void PrintTo(const EndOfInitCase& c, std::ostream* os) {
    *os << c.name;
}

class EndOfInitTest : public MasterFixture, public ::testing::WithParamInterface<EndOfInitCase> {};

TEST_P(EndOfInitTest, ExactlyOneFirstInterrogation) {
    const EndOfInitCase& tc = GetParam();
    sim::Iec104OutstationConfig c;
    c.sendEndOfInit = tc.sendEndOfInit;
    StartSim(c);
    StartMaster();
    BringUp();
    EXPECT_TRUE(
        HasLine("启动确认已收到，等待从站初始化结束报文，最多1秒后下发首次总招", COLOR_BLUE));
    // For "Missing" the clock goes to 999 ms, where nothing may be sent, then to 1000 ms, where
    // the fallback is due. Unlike the t0 and t1 limits, this one fires on the exact millisecond.
    // For "Sent" the clock does not move, so only the device's message can be the trigger.
    if (tc.giAfterMs > 0) {
        clock_.Advance(tc.giAfterMs - 1);
        Turn(3);
        EXPECT_EQ(CountContaining("发送总召命令"), 0);
        clock_.Advance(1);
    }
    ASSERT_TRUE(PumpUntil([&] { return CountContaining("发送总召命令") == 1; }));
    EXPECT_TRUE(HasLine(tc.line, COLOR_BLUE));
    // Carries the "Sent" case well past the fallback's deadline: an interrogation already sent
    // must have disarmed it.
    clock_.Advance(5000);
    Turn(5);
    EXPECT_EQ(CountContaining("发送总召命令"), 1);
    EXPECT_EQ(CountContaining("兜底下发首次总招指令"), tc.sendEndOfInit ? 0 : 1);
    // Type 100 is the general interrogation. This counts frames rather than log lines, so a
    // command logged but not sent would show.
    ASSERT_TRUE(PumpUntil([&] { return SentIFrames(100).size() == 1; }));
}

INSTANTIATE_TEST_SUITE_P(
    Link, EndOfInitTest,
    ::testing::Values(EndOfInitCase{"Sent", true, 0,
                                    "收到从站初始化结束报文，立即下发首次总招指令"},
                      EndOfInitCase{"Missing", false, 1000,
                                    "等待从站初始化结束报文已满1秒，兜底下发首次总招指令"}),
    [](const auto& info) { return std::string(info.param.name); });

// Outstation with no end of initialisation: after STARTDT_CON nothing is sent
// to the master unless the test sends it.
class QuietLinkTest : public MasterFixture {
protected:
    void SetUp() override {
        MasterFixture::SetUp();
        sim::Iec104OutstationConfig c;
        c.sendEndOfInit = false;
        StartSim(c);
        // Each test begins with an active link, V(R) at 0 and the one-second fallback still
        // pending. A test that must see no interrogation has to keep its clock below 1000 ms or
        // send one by hand.
        StartMaster();
        BringUp();
    }
    // Builds `count` I-frames back to back, numbered from firstNs, which must equal the master's
    // V(R) if they are to be accepted. N(R) is 0, acknowledging nothing, and each frame carries
    // the same single point at address 5, spontaneous, from common address 1.
    static std::vector<uint8_t> IFrames(int count, int firstNs) {
        std::vector<uint8_t> bytes;
        for (int i = 0; i < count; ++i) {
            uint8_t asdu[] = {1, 0x01, 3, 0, 1, 0, 5, 0, 0, 1};
            auto f = iec104::BuildIFrame(static_cast<uint16_t>(firstNs + i), 0, asdu, sizeof asdu);
            bytes.insert(bytes.end(), f.begin(), f.end());
        }
        return bytes;
    }
    int SFrames() {
        int n = 0;
        // Counts what reached the simulator, which can lag behind the master's own log; callers
        // therefore pump until the number is right.
        for (auto& f : sim_->ReceivedFrames()) n += f.size() == 6 && FormatOf(f[2]) == FRAME_S;
        return n;
    }
};

TEST_F(QuietLinkTest, EighthIFrameIsAcknowledgedInTheSameTurn) {
    // Half a second stays below the fallback interrogation, so the link is still silent when the
    // count is taken.
    clock_.Advance(500);
    Turn(20);
    EXPECT_EQ(SFrames(), 0);  // nothing received, nothing acknowledged

    // Seven frames are one short of the eight that force an acknowledgement, and the clock stands
    // still, so no timer can send one either.
    sim_->SendRaw(IFrames(7, 0));
    ASSERT_TRUE(PumpUntil([&] { return master_->GetRecvSeq() == 7; }));
    Turn(5);
    EXPECT_EQ(CountContaining("发送>> 68 04 01 00"), 0);

    sim_->SendRaw(IFrames(1, 7));
    // N(R) sits one bit up in the control field, so 8 is written as 0x10 in the S-frame looked for
    // below.
    ASSERT_TRUE(PumpUntil([&] { return master_->GetRecvSeq() == 8; }, 600));
    // The turn that handled the eighth frame also sent the S-frame with N(R) = 8.
    EXPECT_EQ(CountContaining("发送>> 68 04 01 00 10 00 "), 1);
    ASSERT_TRUE(PumpUntil([&] { return SFrames() == 1; }));
}

TEST_F(QuietLinkTest, TheLoopMaySleepExactlyUntilTheNextDeadline) {
    // The fallback interrogation after a missing end of initialisation, the
    // counter interrogation after it, the test frame of a quiet link: each
    // falls due neither a millisecond before nor after the wait the master
    // names, and none is forgotten.
    for (int round = 0; round < 3; ++round) {
        // Replies to the previous round's frame can move a deadline, so they are taken in before
        // the wait is asked for.
        Turn(40);  // what is on its way arrives
        const int due = master_->MsUntilDue();
        // The wait is split into due - 1 and 1, so it has to be longer than a millisecond for the
        // early half to test anything.
        ASSERT_GT(due, 1) << round;
        const int before = CountContaining("发送>> ");
        clock_.Advance(static_cast<uint32_t>(due - 1));
        Turn(3);
        EXPECT_EQ(CountContaining("发送>> "), before) << round << ": nothing early";
        clock_.Advance(1);
        Turn(3);
        EXPECT_GT(CountContaining("发送>> "), before) << round << ": due " << due;
    }
}

TEST_F(QuietLinkTest, FramingHandlesJoinedSplitShortAndGarbageBytes) {
    // A confirmation nobody asked for is a handy valid frame: it needs no answer and moves no
    // sequence number.
    const auto one = iec104::BuildUFrame(iec104::U_TESTFR_CON);
    auto countReceived = [&] { return CountContaining("接收>> "); };
    // Bring-up has already logged received frames, so the checks below work with differences.
    int before = countReceived();

    // Two frames in one write: both logged in the same turn.
    std::vector<uint8_t> two = IFrames(2, 0);
    sim_->SendRaw(two);
    // The pump stops at the first turn that logs anything; if the second frame were left for a
    // later turn, the exact count after it would fail.
    ASSERT_TRUE(PumpUntil([&] { return countReceived() > before; }));
    EXPECT_EQ(countReceived(), before + 2);
    EXPECT_EQ(master_->GetRecvSeq(), 2);

    // One frame over two reads: handled when its last byte arrives.
    std::vector<uint8_t> split = IFrames(1, 2);
    // The frame is 16 bytes long: start, length, four control octets and a ten-byte ASDU. Cutting
    // after 7 leaves the length known and the ASDU incomplete, so the bytes must wait in the
    // buffer.
    sim_->SendRaw(std::vector<uint8_t>(split.begin(), split.begin() + 7));
    ASSERT_TRUE(PumpUntil([&] { return master_->GetBufferedBytes() == 7; }));
    EXPECT_EQ(countReceived(), before + 2);
    sim_->SendRaw(std::vector<uint8_t>(split.begin() + 7, split.end()));
    ASSERT_TRUE(PumpUntil([&] { return countReceived() == before + 3; }));
    EXPECT_EQ(master_->GetRecvSeq(), 3);

    // Garbage, then a frame whose length octet is 2 (dropped unlogged), then a valid one.
    std::vector<uint8_t> mixed = {0x01, 0x02, 0x03, 0x68, 0x02, 0x01, 0x00};
    mixed.insert(mixed.end(), one.begin(), one.end());
    sim_->SendRaw(mixed);
    ASSERT_TRUE(PumpUntil([&] { return countReceived() == before + 4; }));
    // A few more turns, to catch a dropped piece that is logged late or stays behind in the
    // buffer.
    Turn(3);
    EXPECT_EQ(countReceived(), before + 4);
    EXPECT_EQ(master_->GetBufferedBytes(), 0);
    EXPECT_TRUE(HasLine("收到 TESTFR_CON", COLOR_BLACK));

    // The simulator's garbage ends in a start byte with an impossible length
    // (68 01): resynchronising must not swallow the frame behind it.
    std::vector<uint8_t> noisy = {0x00, 0xFF, 0x12, 0x34, 0x68, 0x01};
    // N(S) is 3, because the three I-frames so far moved V(R) and the U-frame did not.
    std::vector<uint8_t> next = IFrames(1, 3);
    noisy.insert(noisy.end(), next.begin(), next.end());
    sim_->SendRaw(noisy);
    ASSERT_TRUE(PumpUntil([&] { return master_->GetRecvSeq() == 4; }));
    EXPECT_TRUE(LinkActive());
}

struct NoiseCase {
    const char* name;
    // All of these bytes must be discarded: the test compares their number with the master's count
    // of dropped bytes.
    std::vector<uint8_t> noise;
    const char* line;
};
// Test names and failure messages show the case by its name.
void PrintTo(const NoiseCase& c, std::ostream* os) {
    *os << c.name;
}

class NoiseTest : public QuietLinkTest, public ::testing::WithParamInterface<NoiseCase> {};

// Bytes that frame nothing are shown and counted; the frame after them is
// handled as usual.
TEST_P(NoiseTest, DiscardedBytesAreShownAndCounted) {
    const NoiseCase& tc = GetParam();
    std::vector<uint8_t> bytes = tc.noise;
    // Sent in the same write as the noise, so the master has to find by itself where the noise
    // ends and the frame begins.
    const std::vector<uint8_t> frame = IFrames(1, 0);
    bytes.insert(bytes.end(), frame.begin(), frame.end());
    sim_->SendRaw(bytes);
    ASSERT_TRUE(PumpUntil([&] { return master_->GetRecvSeq() == 1; }));
    EXPECT_TRUE(HasLine(tc.line, COLOR_RED)) << tc.line;
    // One unbroken run gives one line and raises STAT_UNFRAMED by one whatever its length, while
    // the byte counter grows by each byte. Forty bytes of noise thus read as 1 and 40.
    EXPECT_EQ(CountContaining("丢弃无效字节: "), 1);
    EXPECT_EQ(master_->GetDroppedNoiseBytes(), tc.noise.size());
    EXPECT_EQ(master_->Stats().Snapshot()[STAT_UNFRAMED], 1u);
    EXPECT_EQ(updates_.size(), 1u);
    EXPECT_TRUE(LinkActive());
}

// For n up to 104 the values stay below the start byte 0x68, so the run holds nothing that could
// open a frame.
std::vector<uint8_t> Counting(size_t n) {
    std::vector<uint8_t> v(n);
    for (size_t i = 0; i < n; ++i) v[i] = static_cast<uint8_t>(i);
    return v;
}

// A length octet must lie between 4, the control field alone, and 253, so 2 and 0xFE both fail.
// The overlong S-frame has to go as a whole, 2 + 6 bytes: rescanning from its closing 68 04 would
// take the start of the good frame behind it as control octets. Of the 40-byte run the log shows
// the first 32 and the total.
INSTANTIATE_TEST_SUITE_P(
    Link, NoiseTest,
    ::testing::Values(
        NoiseCase{"Garbage", {0x00, 0xFF, 0x12, 0x34}, "丢弃无效字节: 00 FF 12 34"},
        NoiseCase{
            "LengthBelowTheControlField", {0x68, 0x02, 0x01, 0x00}, "丢弃无效字节: 68 02 01 00"},
        NoiseCase{"LengthBeyondTheLongestApdu",
                  {0x68, 0xFE, 0x00, 0x00, 0x00, 0x00},
                  "丢弃无效字节: 68 FE 00 00 00 00"},
        NoiseCase{"GarbageThenAStartByteWithAnImpossibleLength",
                  {0x11, 0x68, 0x01, 0x22},
                  "丢弃无效字节: 11 68 01 22"},
        // Framed by their length, yet more than the control field an S- or
        // U-frame is: not taken as one (no acknowledgement, no test answered).
        NoiseCase{"SFrameLongerThanItsControlField",
                  {0x68, 0x06, 0x01, 0x00, 0x02, 0x00, 0x68, 0x04},
                  "丢弃无效字节: 68 06 01 00 02 00 68 04"},
        NoiseCase{"UFrameLongerThanItsControlField",
                  {0x68, 0x05, 0x43, 0x00, 0x00, 0x00, 0x00},
                  "丢弃无效字节: 68 05 43 00 00 00 00"},
        NoiseCase{"LongRunShownInPart", Counting(40),
                  "丢弃无效字节: 00 01 02 03 04 05 06 07 08 09 0A 0B 0C 0D 0E 0F 10 11 12 13 14 "
                  "15 16 17 18 19 1A 1B 1C 1D 1E 1F ...(共 40 字节)"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(QuietLinkTest, ForeignCommonAddressIsWarnedOncePerAddressAndStillDecoded) {
    // Single points (each its own, as updates of one point merge) from common
    // addresses 1 (the configured one), 7, 7 again and 9.
    uint8_t ioa = 5;
    for (int address : {1, 7, 7, 9}) {
        sim_->SendAsdu({1, 0x01, 3, 0, static_cast<uint8_t>(address), 0, ioa++, 0, 0, 1});
    }
    // Four updates for four ASDUs: a foreign common address leads to a warning, not to lost data.
    ASSERT_TRUE(PumpUntil([&] { return updates_.size() == 4; }));
    EXPECT_EQ(CountContaining("公共地址"), 2);
    EXPECT_TRUE(
        HasLine("收到公共地址为 7 的ASDU，与配置的公共地址 1 不符，仍按其内容解析", COLOR_RED));
    EXPECT_TRUE(
        HasLine("收到公共地址为 9 的ASDU，与配置的公共地址 1 不符，仍按其内容解析", COLOR_RED));
    // Once per run: a reconnect does not warn again.
    sim_->CloseConnection();
    ASSERT_TRUE(PumpUntil([&] { return master_->GetLinkState() == LINK_DISCONNECTED; }));
    clock_.Advance(10001);
    BringUp();
    // `ioa` has reached 9, a new point, so it cannot merge with an earlier update and must show as
    // the fifth.
    sim_->SendAsdu({1, 0x01, 3, 0, 7, 0, ioa, 0, 0, 1});
    ASSERT_TRUE(PumpUntil([&] { return updates_.size() == 5; }));
    EXPECT_EQ(CountContaining("公共地址"), 2);
}

TEST_F(QuietLinkTest, ManualInterrogationTakesThePlaceOfTheFallback) {
    master_->GeneralInterrogation();
    ASSERT_TRUE(PumpUntil([&] { return SentIFrames(100).size() == 1; }));
    // Passes the deadline of the fallback, which the interrogation sent by hand must have
    // cancelled.
    clock_.Advance(2000);
    Turn(5);
    EXPECT_EQ(CountContaining("兜底下发首次总招指令"), 0);
    EXPECT_EQ(CountContaining("发送总召命令"), 1);
    sim_->SendEndOfInit();  // late: the interrogation is not repeated either
    ASSERT_TRUE(PumpUntil([&] { return HasLine("从站初始化结束报文"); }));
    EXPECT_TRUE(HasLine("从站初始化结束报文：首次总招已下发，此处不重复", COLOR_BLUE));
    EXPECT_EQ(SentIFrames(100).size(), 1u);
}

struct SequenceCase {
    const char* name;
    // Sent when V(R) is 2 and the master has sent no I-frame, so its numbers are to be read
    // against that state.
    std::vector<uint8_t> frame;
    const char* line;
};
// Test names and failure messages show the case by its name.
void PrintTo(const SequenceCase& c, std::ostream* os) {
    *os << c.name;
}

class SequenceErrorTest : public QuietLinkTest,
                          public ::testing::WithParamInterface<SequenceCase> {};

// A frame lost on the way, or an acknowledgement of frames never sent, ends
// the connection; the reconnect starts from 0 and interrogates again.
TEST_P(SequenceErrorTest, DropsTheConnectionAndReconnects) {
    const SequenceCase& tc = GetParam();
    // Two good frames put V(R) at 2, leaving room for a number that is too high and one that has
    // been used already.
    sim_->SendRaw(IFrames(2, 0));
    ASSERT_TRUE(PumpUntil([&] { return master_->GetRecvSeq() == 2; }));
    const size_t pointsBefore = updates_.size();
    sim_->SendRaw(tc.frame);
    ASSERT_TRUE(PumpUntil([&] { return master_->GetLinkState() == LINK_DISCONNECTED; }));
    EXPECT_TRUE(HasLine(tc.line, COLOR_RED)) << tc.line;
    EXPECT_EQ(updates_.size(), pointsBefore) << "nothing of the bad frame was used";
    // After a sequence error V(R) keeps its value until the reconnect, whereas a close by the
    // device clears it at once, as PeerCloseResetsTheLinkAndReconnects shows.
    EXPECT_EQ(master_->GetRecvSeq(), 2);
    EXPECT_EQ(CountContaining("发送>> 68 04 01 00"), 0) << "no acknowledgement past a gap";

    clock_.Advance(10001);
    BringUp();
    EXPECT_EQ(master_->GetRecvSeq(), 0);
    clock_.Advance(1000);  // no end of initialisation: the fallback interrogation
    // A finished interrogation takes I-frames both ways, so it shows that the two sides count from
    // the same start again.
    ASSERT_TRUE(PumpUntil([&] { return HasLine("总召结束"); }));
    EXPECT_EQ(sim_->Stats().connections, 2u);
}

// Like one frame of IFrames, but with N(R) open to choice, for frames that must fail the check.
std::vector<uint8_t> IFrameWith(uint16_t ns, uint16_t nr) {
    uint8_t asdu[] = {1, 0x01, 3, 0, 1, 0, 5, 0, 0, 1};
    return iec104::BuildIFrame(ns, nr, asdu, sizeof asdu);
}

// With V(R) at 2, N(S) 3 is a gap and 1 a repeat. With nothing sent, 0 is the sole acceptable
// N(R), hence the range 0~0 in the text. The third frame has the right N(S) and a wrong N(R), and
// since V(R) must stay at 2, the acknowledgement has to be checked before the frame is counted as
// received.
INSTANTIATE_TEST_SUITE_P(
    Link, SequenceErrorTest,
    ::testing::Values(SequenceCase{"IFrameAfterAGap", IFrameWith(3, 0),
                                   "接收序号错误: N(S)=3, 期望 V(R)=2，断开重连..."},
                      SequenceCase{"IFrameRepeated", IFrameWith(1, 0),
                                   "接收序号错误: N(S)=1, 期望 V(R)=2，断开重连..."},
                      SequenceCase{"IFrameAcknowledgingTheFuture", IFrameWith(2, 1),
                                   "确认序号错误: N(R)=1, 未确认的发送序号为 0~0，断开重连..."},
                      SequenceCase{"SFrameAcknowledgingTheFuture", iec104::BuildSFrame(5),
                                   "确认序号错误: N(R)=5, 未确认的发送序号为 0~0，断开重连..."}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(QuietLinkTest, BurstLargerThanTheBufferLosesNoFrame) {
    // 60 ASDUs of 48 short floats: about 14 KiB in one write.
    std::vector<sim::SimObject> points;
    for (int i = 0; i < 60 * 48; ++i) {
        // Address and value both follow from i, so a lost or misplaced point can be told from the
        // result: the last one, i = 2879, has the value 1439.5.
        points.push_back({iec60870::M_ME_NC_1, static_cast<uint32_t>(0x4001 + i), i * 0.5});
    }
    std::vector<uint8_t> burst;
    uint16_t ns = 0;
    for (auto& a : sim::CIec104Outstation::PointAsdus(points, 3, true, false, 1)) {
        auto f = iec104::BuildIFrame(ns++, 0, a.data(), a.size());
        burst.insert(burst.end(), f.begin(), f.end());
    }
    // More than three buffers' worth, so the master has to empty and refill its buffer and carry
    // cut frames over from one read to the next.
    ASSERT_GT(burst.size(), 3u * CIec104Thread::kRecvBufferSize);
    sim_->SendRaw(burst);
    // `ns` has ended at the number of frames built. A single lost frame would break the sequence,
    // and V(R) would never get there.
    ASSERT_TRUE(PumpUntil([&] { return master_->GetRecvSeq() == ns; }));
    ASSERT_EQ(updates_.size(), points.size());
    EXPECT_EQ(PointValueText(updates_.back()), "1439.500");
    EXPECT_EQ(updates_.back().point, 60 * 48 - 1);
}

struct SilenceCase {
    const char* name;
    int t3;
    // The last step of the clock, which must cross the limit; in the t3 = 15 case it follows the
    // 5000 ms already waited for the confirmation.
    uint32_t advanceMs;
    const char* line;
};
// Test names and failure messages show the case by its name.
void PrintTo(const SilenceCase& c, std::ostream* os) {
    *os << c.name;
}

class SilenceTest : public MasterFixture, public ::testing::WithParamInterface<SilenceCase> {};

TEST_P(SilenceTest, DropsAndTheNextConnectionStartsClean) {
    const SilenceCase& tc = GetParam();
    sim::Iec104OutstationConfig c;
    c.sendEndOfInit = false;
    StartSim(c);
    StartMaster([&](Iec104Params& p) { p.t3 = tc.t3; });
    BringUp();
    // Silenced after the bring-up, so the connection stays open and the master can notice the
    // failure only by its own timers.
    sim_->Update([](auto& cfg) { cfg.silent = true; });
    Turn();
    // The test frame goes out at 15001 ms, and its confirmation may take 5000 ms; one more
    // millisecond drops the link. That makes 20002 ms in all, far below the 60-second limit, so
    // the two rules cannot be confused.
    if (tc.t3 == 15) {
        clock_.Advance(15001);
        ASSERT_TRUE(PumpUntilSimGot([](auto& f) { return IsU(f, iec104::U_TESTFR_ACT); }));
        EXPECT_TRUE(HasLine("发送 TESTFR_ACT", COLOR_BLACK));
        clock_.Advance(5000);
        Turn();
        EXPECT_FALSE(HasLine(tc.line));
    }
    clock_.Advance(tc.advanceMs);
    Turn();
    EXPECT_TRUE(HasLine(tc.line, COLOR_RED));
    EXPECT_EQ(master_->GetLinkState(), LINK_DISCONNECTED);

    sim_->Update([](auto& cfg) { cfg.silent = false; });
    clock_.Advance(10001);
    BringUp();
    // A deadline left over from the dropped connection would fire in this time and log the line
    // again.
    clock_.Advance(2000);
    Turn(5);
    EXPECT_EQ(CountContaining(tc.line), 1);
    EXPECT_TRUE(LinkActive());
}

// The second case sets t3 to 100 s, beyond the 60-second limit, so no test frame falls due before
// that limit does.
INSTANTIATE_TEST_SUITE_P(Link, SilenceTest,
                         ::testing::Values(SilenceCase{"TestFrameUnanswered", 15, 1,
                                                       "T2超时，TESTFR_CON未收到，断开重连..."},
                                           SilenceCase{"NothingFor60s", 100, 60001,
                                                       "60秒无数据接收，断开重连..."}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(QuietLinkTest, PeerCloseResetsTheLinkAndReconnects) {
    sim_->SendRaw(IFrames(3, 0));
    ASSERT_TRUE(PumpUntil([&] { return master_->GetRecvSeq() == 3; }));
    sim_->CloseConnection();
    ASSERT_TRUE(PumpUntil([&] { return HasLine("连接已被设备关闭", COLOR_RED); }));
    // An orderly close by the device must take its own path and not be reported as a socket error
    // with a code.
    EXPECT_EQ(CountContaining("连接断开, 错误码"), 0);
    EXPECT_EQ(master_->GetLinkState(), LINK_DISCONNECTED);
    EXPECT_EQ(master_->GetRecvSeq(), 0);
    clock_.Advance(10001);
    BringUp();
    EXPECT_EQ(sim_->Stats().connections, 2u);
}

TEST_F(QuietLinkTest, ExitClosesTheConnection) {
    ASSERT_TRUE(sim_->Stats().connected);
    master_->ExitInstance();
    // No turn follows the exit, so the lines it logged are fetched by hand.
    Collect();
    EXPECT_TRUE(HasLine("104线程退出.", COLOR_BLUE));
    // The simulator notices the close in its own time, hence a wait with a limit instead of a
    // direct check.
    EXPECT_TRUE(sim_->WaitFor([](auto& s, auto&) { return !s.connected; }, 5000));
    master_.reset();
}

TEST_F(QuietLinkTest, StopDtConfirmationDropsTheLink) {
    // 0x23 is a STOPDT_CON. The test has the master request no stop, yet the confirmation alone
    // must end the link.
    sim_->SendRaw(Bytes({0x68, 0x04, 0x23, 0x00, 0x00, 0x00}));
    ASSERT_TRUE(PumpUntil([&] { return HasLine("收到 STOPDT_CON"); }));
    EXPECT_EQ(master_->GetLinkState(), LINK_DISCONNECTED);
}

}  // namespace
}  // namespace orvo::test
