// FT1.2 framing of CIec101ThreadBase: frames found in the received byte
// stream and the lines that report resynchronisation (fed straight into the
// receive buffer), frames built with the link state's FCB, and sending and
// retransmitting over a pty.

#include <gtest/gtest.h>

#include "iec101_harness.h"
#include "iec60870/frame_bytes.h"
#include "platform/local_time.h"

namespace orvo {
namespace {

using test::Bytes;
using test::MasterOnPty;
using test::Views;

// The codec alone: records every frame delivered, no link procedure.
class FrameRecorder : public CIec101ThreadBase {
public:
    std::vector<Bytes> frames;
    void OnFrameReceived(const uint8_t* frame, int length) override {
        frames.emplace_back(frame, frame + length);
    }
    void OnLinkTimer() override {}
    Iec101LinkState& Link() { return m_link; }
};

// What ReadChannel does with the octets of one read.
void Receive(CIec101ThreadBase& master, const Bytes& octets) {
    master.AppendReceived(octets.data(), static_cast<int>(octets.size()));
    master.ProcessReceived();
}

Iec101Params WithLinkAddrLen(int len) {
    Iec101Params p;
    p.linkAddrLen = len;
    return p;
}

// Why a run of discarded bytes began, at the end of the run's one line.
const char* const kFixedResync = " (固定帧校验和错误)";
const char* const kLengthResync = " (变长帧长度字段异常)";
const char* const kVariableResync = " (变长帧校验和错误)";
const char* const kHeaderResync = " (变长帧报文头错误)";
const char* const kNoiseLine = "丢弃无效字节: ";

// A user data frame whose body contains no start byte: a broken copy of it
// is one run of discarded bytes, whatever broke first.
const Bytes kUserData = test::Variable(0x08, 0x01, 0x01, 0x03, {0x05, 0x00, 0x01});

struct FramingCase {
    const char* name;
    int linkAddrLen;
    std::vector<Bytes> chunks;  // channel reads
    std::vector<Bytes> frames;  // delivered, in order
    int fixedResyncs, lengthResyncs, variableResyncs;
    int headerResyncs = 0;
    int noiseLines = 0;  // one per run of discarded bytes
};

using frame_bytes::BadChecksum;
using frame_bytes::Concat;

TEST(Ft12Receive, FindsFramesAndResynchronises) {
    const Bytes status1{0x10, 0x0B, 0x01, 0x0C, 0x16};
    const Bytes status2{0x10, 0x0B, 0x01, 0x00, 0x0C, 0x16};
    const Bytes badEnd{0x10, 0x0B, 0x01, 0x0C, 0x99};
    const Bytes e5{0xE5};
    const Bytes split1(kUserData.begin(), kUserData.begin() + 7);
    const Bytes split2(kUserData.begin() + 7, kUserData.end());
    const FramingCase cases[] = {
        {"status of link, 1-byte address", 1, {status1}, {status1}, 0, 0, 0},
        {"status of link, 2-byte address", 2, {status2}, {status2}, 0, 0, 0},
        {"5 bytes wait for a 6-byte frame", 2, {status1}, {}, 0, 0, 0},
        {"end byte not examined", 1, {badEnd}, {badEnd}, 0, 0, 0},
        {"fixed checksum error",
         2,
         {Concat({BadChecksum(status2), status2})},
         {status2},
         1,
         0,
         0,
         0,
         1},
        {"length byte below 2",
         2,
         {Concat({{0x68, 0x01, 0x01}, status2})},
         {status2},
         0,
         1,
         0,
         0,
         1},
        {"variable checksum error", 2, {Concat({BadChecksum(kUserData), e5})}, {e5}, 0, 0, 1, 0, 1},
        {"garbage before a frame",
         2,
         {Concat({{0xFF, 0x00, 0x16, 0x55}, kUserData})},
         {kUserData},
         0,
         0,
         0,
         0,
         1},
        {"split variable frame", 2, {split1, split2}, {kUserData}, 0, 0, 0},
        {"two frames in one read",
         2,
         {Concat({kUserData, status2})},
         {kUserData, status2},
         0,
         0,
         0},
        {"single 0xE5 between frames",
         2,
         {Concat({status2, e5, kUserData})},
         {status2, e5, kUserData},
         0,
         0,
         0},
        // A stray 0x68 in noise: its "length" must not hold the frames behind it.
        {"stray start byte, length not repeated",
         2,
         {Concat({{0x68, 0x20, 0x00}, status2})},
         {status2},
         0,
         0,
         0,
         1,
         1},
        {"second start byte missing",
         2,
         {Concat({{0x68, 0x03, 0x03, 0x00}, status2})},
         {status2},
         0,
         0,
         0,
         1,
         1},
        {"header checked before the frame is complete",
         2,
         {{0x68, 0x30, 0x31}, status2},
         {status2},
         0,
         0,
         0,
         1,
         1},
    };
    for (const FramingCase& c : cases) {
        SCOPED_TRACE(c.name);
        Views views;
        FrameRecorder master;
        master.SetParams(WithLinkAddrLen(c.linkAddrLen));
        size_t deliveredBefore = 0;
        for (size_t i = 0; i < c.chunks.size(); ++i) {
            Receive(master, c.chunks[i]);
            if (i + 1 < c.chunks.size()) {
                // A frame split over reads is not delivered before its end arrives.
                EXPECT_EQ(master.frames.size(), deliveredBefore);
            }
            deliveredBefore = master.frames.size();
        }
        EXPECT_EQ(master.frames, c.frames);
        auto lines = views.Messages();
        EXPECT_EQ(test::CountOf(lines, kFixedResync), c.fixedResyncs);
        EXPECT_EQ(test::CountOf(lines, kLengthResync), c.lengthResyncs);
        EXPECT_EQ(test::CountOf(lines, kVariableResync), c.variableResyncs);
        EXPECT_EQ(test::CountOf(lines, kHeaderResync), c.headerResyncs);
        EXPECT_EQ(test::CountOf(lines, kNoiseLine), c.noiseLines);
        EXPECT_EQ(test::CountOf(lines, "接收>> "), static_cast<int>(c.frames.size()));
    }
}

// Discarded bytes are shown as the frames around them are, parsing or not:
// one line per run, at most 32 bytes in it, all of them counted.
TEST(Ft12Receive, NoiseIsOneBoundedLinePerRunWithoutRealTimeParsing) {
    Views views;
    CConfigMgr::Instance().ParseFlag = false;
    FrameRecorder master;
    Bytes noise(40, 0x55);
    Receive(master, Concat({noise, {0xE5}, BadChecksum(kUserData), {0xE5}}));
    EXPECT_EQ(master.frames, (std::vector<Bytes>{{0xE5}, {0xE5}}));
    auto lines = views.Messages();
    EXPECT_EQ(test::CountOf(lines, kNoiseLine), 2);
    std::string first = kNoiseLine;
    for (int i = 0; i < 32; ++i) first += i == 0 ? "55" : " 55";
    EXPECT_TRUE(test::Contains(lines, first + " ...(共 40 字节)"));
    EXPECT_EQ(test::CountOf(lines, kVariableResync), 1);
    EXPECT_EQ(test::CountOf(lines, "接收>> E5 "), 2);
}

TEST(Ft12Receive, FullBufferDropsTheOldestBytes) {
    FrameRecorder codec;
    const Bytes frame{0x10, 0x0B, 0x01, 0x00, 0x0C, 0x16};
    Bytes fill(CIec101ThreadBase::kReceiveBufferSize - frame.size(), 0x00);

    codec.AppendReceived(frame.data(), static_cast<int>(frame.size()));
    codec.AppendReceived(fill.data(), static_cast<int>(fill.size()));
    EXPECT_EQ(codec.ReceivedCount(), CIec101ThreadBase::kReceiveBufferSize);
    const Bytes more{0xE5, 0xE5};
    codec.AppendReceived(more.data(), 2);  // pushes out the frame's first two bytes
    EXPECT_EQ(codec.ReceivedCount(), CIec101ThreadBase::kReceiveBufferSize);
    codec.ProcessReceived();
    EXPECT_EQ(codec.frames, (std::vector<Bytes>{{0xE5}, {0xE5}}));
    EXPECT_EQ(codec.ReceivedCount(), 0);

    // One read larger than the buffer keeps only its newest bytes.
    Bytes big(6000, 0x00);
    big.insert(big.end(), frame.begin(), frame.end());
    codec.frames.clear();
    codec.AppendReceived(big.data(), static_cast<int>(big.size()));
    EXPECT_EQ(codec.ReceivedCount(), CIec101ThreadBase::kReceiveBufferSize);
    codec.ProcessReceived();
    EXPECT_EQ(codec.frames, std::vector<Bytes>{frame});
}

TEST(Ft12Build, FixedFramesFollowTheFcbRules) {
    FrameRecorder codec;
    Iec101Params p;
    p.linkAddr = 0x0102;
    codec.SetParams(p);
    uint8_t out[8];
    // Link down: no FCV; the toggle flips anyway.
    ASSERT_EQ(codec.BuildFixedFrame(9, true, out), 6);
    EXPECT_EQ(Bytes(out, out + 6), (Bytes{0x10, 0x49, 0x02, 0x01, 0x4C, 0x16}));
    EXPECT_TRUE(codec.Link().fcbToggle);

    codec.Link().fcvFlag = true;
    codec.Link().fcbToggle = false;
    codec.BuildFixedFrame(11, true, out);
    EXPECT_EQ(out[1], 0x7B);  // PRM, FCB 1, FCV, class 2
    codec.BuildFixedFrame(11, true, out);
    EXPECT_EQ(out[1], 0x5B);
    codec.BuildFixedFrame(0x1A, false, out);  // function masked to 4 bits
    EXPECT_EQ(out[1], 0x3A);

    p.linkAddrLen = 1;
    codec.SetParams(p);
    ASSERT_EQ(codec.BuildFixedFrame(0, true, out), 5);
    EXPECT_EQ(out[2], 0x02);
    EXPECT_EQ(out[3], static_cast<uint8_t>(out[1] + 0x02));
    EXPECT_EQ(out[4], 0x16);
}

TEST(Ft12Build, VariableFrameLayout) {
    FrameRecorder codec;
    Iec101Params p;
    p.linkAddr = 0x0105;
    p.pubAddr = 0x0203;
    p.sourAddr = 0x44;
    codec.SetParams(p);
    const uint8_t info[] = {0x00, 0x00, 0x14};
    uint8_t out[64];
    int n = codec.BuildVariableFrame(100, 0x46, info, 3, out);  // P/N and T never sent
    Bytes body{0x43, 0x05, 0x01, 100, 0x01, 0x06, 0x44, 0x03, 0x02, 0x00, 0x00, 0x14};
    Bytes want{0x68, 12, 12, 0x68};
    want.insert(want.end(), body.begin(), body.end());
    want.push_back(test::Checksum(body, 0, body.size()));
    want.push_back(0x16);
    EXPECT_EQ(Bytes(out, out + n), want);

    codec.Link().fcvFlag = true;
    codec.Link().fcbToggle = false;
    codec.BuildVariableFrame(100, 6, info, 3, out);
    EXPECT_EQ(out[4], 0x73);
    codec.BuildVariableFrame(100, 6, info, 3, out);
    EXPECT_EQ(out[4], 0x53);

    p.linkAddrLen = p.cotLen = p.pubAddrLen = 1;
    codec.SetParams(p);
    n = codec.BuildVariableFrame(100, 6, info, 3, out);
    ASSERT_EQ(n, 15);
    EXPECT_EQ(out[1], 9);
    EXPECT_EQ(Bytes(out + 5, out + 13), (Bytes{0x05, 100, 0x01, 0x06, 0x03, 0x00, 0x00, 0x14}));
}

TEST(Ft12Send, LogsKeepsAndWritesTheFrame) {
    platform::SetLocalTimeSource([] {
        platform::LocalTimeValue t;
        t.year = 2026;
        t.month = 3;
        t.day = 1;
        t.hour = 8;
        t.minute = 9;
        t.second = 10;
        t.millisecond = 11;
        return t;
    });
    Views views;
    MasterOnPty<FrameRecorder> m;
    const Bytes frame{0x10, 0x49, 0x01, 0x00, 0x4A, 0x16};
    EXPECT_EQ(m.master->SendFrame(frame.data(), 6), 6);
    EXPECT_EQ(m.peer.Read(500), frame);
    m.Feed({0xE5});
    views.Drain();
    ASSERT_EQ(views.msgLog.size(), 2u);
    const auto& sent = std::get<TextBuffer>(views.msgLog[0].payload);
    EXPECT_EQ(sent.text, "[2026-03-01 08:09:10.011] 发送>> 10 49 01 00 4A 16 \r\n");
    EXPECT_EQ(sent.colour, COLOR_BLUE);
    const auto& received = std::get<TextBuffer>(views.msgLog[1].payload);
    EXPECT_EQ(received.text, "[2026-03-01 08:09:10.011] 接收>> E5 \r\n");
    EXPECT_EQ(received.colour, COLOR_RED);
    platform::SetLocalTimeSource({});
}

TEST(Ft12Send, RefusesOversizeFramesAndClosedChannels) {
    Views views;
    MasterOnPty<FrameRecorder> m;
    Bytes big(321, 0xAA);
    EXPECT_EQ(m.master->SendFrame(big.data(), 321), -1);
    EXPECT_EQ(m.master->SendFrame(big.data(), 0), -1);
    EXPECT_EQ(m.master->SendFrame(nullptr, 5), -1);
    // Objects whose frame would need a length octet above 255 (here 256).
    EXPECT_EQ(m.master->SendVariableFrame(100, 6, big.data(), 247), -1);
    EXPECT_TRUE(m.peer.Read(100).empty());
    EXPECT_TRUE(views.Messages().empty());
    // Refused frames do not replace the last frame.
    m.master->ResendLastFrame();
    EXPECT_TRUE(m.peer.Read(100).empty());

    EXPECT_EQ(m.master->SendFrame(big.data(), 320), 320);
    EXPECT_EQ(m.peer.Read(500).size(), 320u);
    ASSERT_EQ(m.master->SendVariableFrame(100, 6, big.data(), 246), 261);
    const Bytes longest = m.peer.Read(500);
    ASSERT_EQ(longest.size(), 261u);
    EXPECT_EQ(longest[1], 255);

    MasterOnPty<FrameRecorder> unopened(Iec101Params{}, false);
    EXPECT_EQ(unopened.master->SendFrame(big.data(), 6), -1);
}

TEST(Ft12Send, RetransmissionRepeatsTheLastFrameByteForByte) {
    Views views;
    MasterOnPty<FrameRecorder> m;
    m.master->Link().fcvFlag = true;
    ASSERT_GT(m.master->SendFixedFrame(11, true), 0);
    const Bytes first = m.peer.Read(500);
    ASSERT_EQ(first.size(), 6u);
    EXPECT_EQ(first[1], 0x7B);
    m.master->ResendLastFrame();
    EXPECT_EQ(m.peer.Read(500), first);
    // The resend did not flip the toggle: the next new frame has the other FCB.
    m.master->SendFixedFrame(11, true);
    EXPECT_EQ(m.peer.Read(500)[1], 0x5B);
    EXPECT_EQ(test::CountOf(views.Messages(), "发送>> 10 7B 01 00 7C 16 "), 2);
}

// A frame the line did not take was reported as not sent: a later
// retransmission must not put it on the line after all.
TEST(Ft12Send, AFrameWhoseWriteFailedIsNotRetransmitted) {
    Views views;
    MasterOnPty<FrameRecorder> m;
    // The outstation stops reading: the line fills and a write times out.
    const Bytes big(320, 0xAA);
    int sent = 0;
    while (m.master->SendFrame(big.data(), 320) > 0) ASSERT_LT(++sent, 10000);
    m.peer.Drain();
    m.master->ResendLastFrame();
    EXPECT_TRUE(m.peer.Read(100).empty());
}

}  // namespace
}  // namespace orvo
