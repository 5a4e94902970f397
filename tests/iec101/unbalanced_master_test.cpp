// The unbalanced master's link procedure, driven turn by turn with a fake
// clock against a scripted outstation on a pty.

#include <gtest/gtest.h>

#include "iec101_harness.h"
#include "iec60870/point_format.h"

namespace orvo {
namespace {

using test::Bytes;
using test::MasterOnPty;
using test::Views;

const Bytes kRequestStatus{0x10, 0x49, 0x01, 0x00, 0x4A, 0x16};
const Bytes kResetLink{0x10, 0x40, 0x01, 0x00, 0x41, 0x16};
const Bytes kAck = test::Fixed(0x00);
const Bytes kStatus = test::Fixed(0x0B);

// Runs the master in 20 ms steps and notes the frames it logs as sent, with
// the fake time (ms since start) at which each went out.
struct Recorder {
    Views views;
    MasterOnPty<CIec101Thread> m;
    std::vector<std::pair<uint32_t, std::string>> sends;
    size_t seenLines = 0;

    explicit Recorder(Iec101Params p = {}) : m(p) { ClearViews(); }
    uint32_t Elapsed() const { return m.clock.Ticks() - 5000; }
    void Run(uint32_t totalMs) {
        for (uint32_t t = 0; t < totalMs; t += 20) {
            m.Turn(20);
            Collect();
        }
    }
    void Collect() {
        views.Drain();
        for (; seenLines < views.msgLog.size(); ++seenLines) {
            const std::string& text = std::get<TextBuffer>(views.msgLog[seenLines].payload).text;
            auto at = text.find("发送>> ");
            if (at != std::string::npos)
                sends.emplace_back(Elapsed(), text.substr(at + 9, text.size() - at - 9 - 3));
        }
    }
    // Runs until the next frame goes out (at most `limitMs`); its hex text.
    std::string NextSend(uint32_t limitMs = 5000) {
        size_t before = sends.size();
        for (uint32_t t = 0; t < limitMs && sends.size() == before; t += 20) {
            m.Turn(20);
            Collect();
        }
        m.peer.Drain();
        return sends.size() > before ? sends[before].second : std::string();
    }
    void Feed(const Bytes& b) {
        m.Feed(b);
        Collect();
    }
    void ClearViews() {
        views.Clear();
        seenLines = 0;
    }
};

std::string Hex(const Bytes& b) {
    std::string s;
    char x[4];
    for (uint8_t c : b) {
        std::snprintf(x, sizeof x, "%02X ", c);
        s += x;
    }
    s.pop_back();
    return s;
}

TEST(Iec101Master, SilentOutstationCycle) {
    Recorder r;
    r.Run(300 + 4 * 1000 + 1000 + 300);
    const std::string req = Hex(kRequestStatus);
    std::vector<std::pair<uint32_t, std::string>> want = {{300, req},  {1300, req}, {2300, req},
                                                          {3300, req}, {4300, req}, {5600, req}};
    EXPECT_EQ(r.sends, want);
    auto out = r.views.Output();
    std::vector<std::string> wantOut;
    for (int i = 1; i <= 4; ++i)
        wantOut.push_back("等待应答超时，重发上一帧（第 " + std::to_string(i) + " 次）");
    wantOut.push_back("连续 4 次无应答，重新初始化链路");
    EXPECT_EQ(out, wantOut);
    EXPECT_EQ(r.m.Sent().size(), 6u);  // the line carried exactly what was logged
}

TEST(Iec101Master, AcknowledgedFirstRequestBringsTheLinkUpThenInterrogates) {
    Recorder r;
    EXPECT_EQ(r.NextSend(), Hex(kRequestStatus));
    r.Feed(kAck);
    EXPECT_TRUE(r.m.master->LinkState().linkUp);
    EXPECT_TRUE(test::Contains(r.views.Output(), "链路已建立（收到复位链路确认）"));
    uint32_t upAt = r.Elapsed();
    std::string gi = r.NextSend();
    EXPECT_EQ(r.sends.back().first - upAt, 300u);
    // User data with FCV and FCB 1: a general interrogation.
    EXPECT_EQ(gi.substr(0, 23), "68 0C 0C 68 73 01 00 64");
    EXPECT_TRUE(test::Contains(r.views.Output(), "定时启动总召指令"));

    // Answered: class 2 polls follow, the FCB alternating.
    r.Feed({0xE5});
    EXPECT_EQ(r.NextSend(), Hex(test::Fixed(0x5B)));
    r.Feed(test::Fixed(0x09));  // no data
    EXPECT_EQ(r.NextSend(), Hex(test::Fixed(0x7B)));
}

TEST(Iec101Master, SingleCharacterCountsOnlyAfterStatusOfLink) {
    Recorder r;
    r.NextSend();
    r.Feed({0xE5});  // at step 0: not an establishment
    EXPECT_FALSE(r.m.master->LinkState().linkUp);
    EXPECT_EQ(r.NextSend(), Hex(kRequestStatus));
    r.Feed(kStatus);
    EXPECT_TRUE(test::Contains(r.views.Messages(), "收到链路状态，准备复位链路"));
    EXPECT_EQ(r.NextSend(), Hex(kResetLink));
    r.Feed({0xE5});
    EXPECT_TRUE(r.m.master->LinkState().linkUp);
    EXPECT_TRUE(test::Contains(r.views.Output(), "链路已建立（收到单字符确认 0xE5）"));
}

TEST(Iec101Master, AcdAsksForClassOneFirst) {
    Recorder r;
    r.NextSend();
    r.Feed(test::Fixed(0x20));  // acknowledgement with ACD
    EXPECT_EQ(r.NextSend(), Hex(test::Fixed(0x7A)));
    // Class 1 data: a variable frame that still announces more.
    r.Feed(test::Variable(0x28, 0x01, 0x01, 0x03, {0x05, 0x00, 0x01}));
    EXPECT_TRUE(
        test::Contains(r.views.Messages(), "ASDU: TI=1, VSQ=0x01(SQ=0,Num=1), COT=3, ACD=1"));
    EXPECT_EQ(r.NextSend(), Hex(test::Fixed(0x5A)));
    r.Feed(test::Variable(0x08, 0x01, 0x01, 0x03, {0x05, 0x00, 0x00}));
    EXPECT_EQ(r.NextSend().substr(0, 14), "68 0C 0C 68 73");  // then the interrogation
    auto points = r.views.Points();
    ASSERT_EQ(points.size(), 2u);
    EXPECT_EQ(PointValueText(points[0]), "1");
    EXPECT_EQ(PointValueText(points[1]), "0");
}

TEST(Iec101Master, PrimaryFrameIsIgnoredButStopsRetransmission) {
    Recorder r;
    r.NextSend();
    r.Feed(test::Fixed(0x49));
    EXPECT_TRUE(test::Contains(r.views.Messages(),
                               "收到 PRM=1 的固定帧（非平衡方式下从站不应主动发起），已忽略"));
    EXPECT_FALSE(r.m.master->IsWaitingForReply());
    uint32_t at = r.Elapsed();
    EXPECT_EQ(r.NextSend(), Hex(kRequestStatus));
    EXPECT_EQ(r.sends.back().first - at, 300u);  // a new poll, not a retransmission
    EXPECT_FALSE(test::Contains(r.views.Output(), "等待应答超时"));
}

TEST(Iec101Master, NegativeAcknowledgementIsOnlyReported) {
    Recorder r;
    r.NextSend();
    r.Feed(test::Fixed(0x01));
    EXPECT_TRUE(test::Contains(r.views.Messages(), "收到否定认可，链路复位失败"));
    EXPECT_EQ(r.m.master->LinkState().initStep, 0);
    EXPECT_FALSE(r.m.master->LinkState().linkUp);
}

TEST(Iec101Master, VariableFrameShorterThanItsHeaderIsOnlyLogged) {
    Recorder r;
    r.NextSend();
    r.Feed(test::Variable(0x28, 0x01, 0x01, 0x03, {}, 2));  // a complete header, no objects
    r.ClearViews();
    // Length 3: control, link address, TI and nothing more.
    const Bytes tooShort{0x68, 0x04, 0x04, 0x68, 0x08, 0x01, 0x00, 0x01, 0x0A, 0x16};
    r.Feed(tooShort);
    auto lines = r.views.Messages();
    EXPECT_EQ(lines.size(), 1u);
    EXPECT_TRUE(test::Contains(lines, "接收>> 68 04 04 68 08 01 00 01 0A 16"));
    EXPECT_FALSE(r.m.master->LinkState().acd);  // its control field still counts
    EXPECT_FALSE(r.m.master->IsWaitingForReply());
}

TEST(Iec101Master, RepeatedStatusOfLinkDoesNotStallInitialisation) {
    Recorder r;
    r.NextSend();
    r.Feed(kStatus);
    EXPECT_EQ(r.NextSend(), Hex(kResetLink));
    r.Feed(kStatus);  // status again instead of the acknowledgement: step 2
    EXPECT_EQ(r.m.master->LinkState().initStep, 2);
    r.ClearViews();
    // After one reply time-out without progress the master starts over.
    EXPECT_EQ(r.NextSend(3000), Hex(kRequestStatus));
    EXPECT_EQ(
        r.views.Output(),
        std::vector<std::string>{"链路初始化无进展（未收到复位链路确认），从请求链路状态重新开始"});
    r.Feed(kStatus);
    EXPECT_EQ(r.NextSend(), Hex(kResetLink));
    r.Feed(kAck);
    EXPECT_TRUE(r.m.master->LinkState().linkUp);
}

TEST(Iec101Master, StatusOfLinkAnsweredTwiceStillLeadsToTheReset) {
    Recorder r;
    r.NextSend();
    r.Feed(kStatus);
    r.Feed(kStatus);  // the outstation answers the one request twice
    EXPECT_EQ(r.m.master->LinkState().initStep, 1);
    EXPECT_EQ(r.NextSend(), Hex(kResetLink));
    r.Feed(kAck);
    EXPECT_TRUE(r.m.master->LinkState().linkUp);
}

TEST(Iec101Master, FixedIntervalPolling) {
    Iec101Params p;
    p.pollingType = 1;
    {
        Recorder r(p);
        // Answered at once every time: one request per interval regardless.
        for (int i = 0; i < 4; ++i) {
            r.NextSend();
            r.Feed(i == 0 ? kAck : test::Fixed(0x09));
        }
        ASSERT_EQ(r.sends.size(), 4u);
        for (size_t i = 0; i < r.sends.size(); ++i) EXPECT_EQ(r.sends[i].first, 1000u * (i + 1));
        EXPECT_FALSE(test::Contains(r.views.Output(), "重新初始化链路"));
    }
    Recorder silent(p);
    silent.Run(3000);
    ASSERT_EQ(silent.sends.size(), 3u);
    // Every request goes out unanswered; each later interval resets the link.
    EXPECT_EQ(test::CountOf(silent.views.Output(), "固定间隔内未收到任何报文，重新初始化链路"), 2);
    for (auto& s : silent.sends) EXPECT_EQ(s.second, Hex(kRequestStatus));
}

TEST(Iec101Master, LongStallFiresOneTimeoutPerPass) {
    Recorder r;
    r.NextSend();
    r.m.Turn(10000);  // the thread was held up for 10 s
    r.Collect();
    EXPECT_EQ(test::CountOf(r.views.Output(), "等待应答超时"), 1);
    EXPECT_EQ(r.m.master->RetryCount(), 1);
}

TEST(Iec101Master, PeriodicInterrogation) {
    Iec101Params p;
    p.collectDataInterval = 1;
    Recorder r(p);
    r.NextSend();
    r.Feed(kAck);
    int interrogations = 0;
    // Answer every poll for a little over a minute of fake time.
    while (r.Elapsed() < 62000) {
        std::string sent = r.NextSend();
        if (sent.find("68 0C 0C 68") == 0) ++interrogations;
        r.Feed({0xE5});
    }
    EXPECT_EQ(interrogations, 2);  // at once, then one minute later
    EXPECT_EQ(test::CountOf(r.views.Output(), "定时启动总召指令"), 2);
}

TEST(Iec101Master, ReadFailureClosesTheChannelAndTheThreadGoesOn) {
    Recorder r;
    r.m.peer.Close();
    r.Run(100);
    EXPECT_FALSE(r.m.master->IsChannelOpen());
    EXPECT_EQ(test::CountOf(r.views.Output(), "串口读失败，通道已关闭"), 1);
    // Up to the first reopen attempt (the pty's number may already belong to
    // another test's pty): polls write nothing, the read failure is not repeated.
    r.Run(CIec101ThreadBase::kReopenIntervalMs - 100);
    EXPECT_TRUE(r.sends.empty());
    EXPECT_EQ(test::CountOf(r.views.Output(), "串口读失败，通道已关闭"), 1);
}

TEST(Iec101Master, StartUpReport) {
    {
        Views views;
        Iec101Params p;
        p.baudRate = 14400;
        p.dataBits = 7;
        p.parity = 2;
        p.stopBits = 1;
        p.linkAddr = 3;
        p.pubAddr = 9;
        MasterOnPty<CIec101Thread> m(p);
        ASSERT_TRUE(m.started);
        const std::string device = m.peer.SlavePath();
        auto out = views.Output();
        ASSERT_EQ(out.size(), 3u);
        EXPECT_EQ(out[0], "串口 " + device + " 已打开：14400,7,E,15");
        EXPECT_EQ(std::get<TextBuffer>(views.outLog[0].payload).colour, COLOR_GREEN);
        EXPECT_EQ(out[1],
                  "101 参数：链路地址长度=2 传送原因长度=2 公共地址长度=2 链路地址=3 公共地址=9");
        EXPECT_EQ(out[2],
                  "101 参数：遥信=1 遥测=16385 遥控=24577 遥调=25089 电能=25601 分接头=26113");
        m.master->ExitInstance();
        m.started = false;
        EXPECT_FALSE(m.master->IsChannelOpen());
        EXPECT_EQ(views.Output().back(), "101 模拟主站线程退出");
    }
    Views views;
    Iec101Params p;
    p.port = 0;
    CIec101Thread master;
    master.SetParams(p);
    EXPECT_FALSE(master.InitInstance());
    EXPECT_EQ(views.Output(),
              (std::vector<std::string>{"串口号无效：COM0", "101 模拟主站启动失败，线程退出"}));
    EXPECT_EQ(std::get<TextBuffer>(views.outLog[0].payload).colour, COLOR_RED);
}

TEST(Iec101Params, ReaderRules) {
    Json::Value v;
    v["link_addr_len"] = 3;
    v["cot_len"] = 1;
    v["pub_addr_len"] = 0;
    v["baud_rate"] = "19200";
    v["port"] = "COM3";  // no leading digits: 0
    v["polling_interval"] = 1500.9;
    v["polling_delay"] = -20.7;
    v["link_addr"] = Json::UInt(3000000000u);  // beyond 32 bits: through a double, saturated
    v["parity"] = true;                        // wrong type: default
    v["stop_bits"] = Json::Value(Json::nullValue);
    v["polling_type"] = 1;
    v["device"] = "/dev/ttyUSB0";
    Iec101Params p = ReadIec101Params(v, false);
    EXPECT_EQ(p.linkAddrLen, 2);
    EXPECT_EQ(p.cotLen, 1);
    EXPECT_EQ(p.pubAddrLen, 2);
    EXPECT_EQ(p.baudRate, 19200);
    EXPECT_EQ(p.port, 0);
    EXPECT_EQ(p.pollingInterval, 1500);
    EXPECT_EQ(p.pollingDelay, -20);
    EXPECT_EQ(p.linkAddr, 2147483647);
    EXPECT_EQ(p.parity, 0);
    EXPECT_EQ(p.stopBits, 0);
    EXPECT_EQ(p.pollingType, 1);
    EXPECT_EQ(p.device, "/dev/ttyUSB0");
    EXPECT_EQ(p.telemetryBaseAddr, 16385);  // absent: default

    // The balanced master does not read the polling mode keys.
    Iec101Params b = ReadIec101Params(v, true);
    EXPECT_EQ(b.pollingType, 0);
    EXPECT_EQ(b.pollingDelay, 300);
    EXPECT_EQ(b.pollingInterval, 1500);

    // Not an object: every default. A device that is not text is ignored.
    Iec101Params d = ReadIec101Params(Json::Value("x"), false);
    EXPECT_EQ(d.baudRate, 9600);
    EXPECT_EQ(d.linkAddrLen, 2);
    Json::Value w;
    w["device"] = 5;
    EXPECT_TRUE(ReadIec101Params(w, false).device.empty());

    // The thread applies the 1-or-2 rule again to what it is given.
    Iec101Params bad;
    bad.cotLen = 7;
    CIec101Thread t;
    t.SetParams(bad);
    EXPECT_EQ(t.Params().cotLen, 2);
}

}  // namespace
}  // namespace orvo
