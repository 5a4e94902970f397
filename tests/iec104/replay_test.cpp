// A capture read back through the 104 master: the device's frames reach the
// same ASDU interpretation as a live run's, taken as they came, without the
// link's sequence numbers, window or timers.

#include "iec60870/apci_codec.h"
#include "master_fixture.h"

namespace orvo::test {
namespace {

class ReplayTest : public MasterFixture {
protected:
    void SetUp() override {
        MasterFixture::SetUp();
        master_ = std::make_unique<CIec104Thread>();
        master_->SetClock(&clock_);
        master_->SetReplay();
    }
    void Feed(const std::vector<uint8_t>& bytes) {
        master_->FeedReceived(bytes.data(), bytes.size());
        Collect();
    }
    // A single point (type 1), spontaneous, at object address `ioa`.
    static std::vector<uint8_t> Point(uint16_t ns, uint8_t ioa) {
        const std::vector<uint8_t> asdu{0x01, 0x01, 0x03, 0x00, 0x01, 0x00, ioa, 0x00, 0x00, 0x01};
        return iec104::BuildIFrame(ns, 0, asdu.data(), asdu.size());
    }
};

TEST_F(ReplayTest, IFramesAreTakenAsTheyCameWithoutSequenceChecks) {
    Feed(iec104::BuildUFrame(iec104::U_STARTDT_CON));
    Feed(Point(5, 1));  // numbers a live link would refuse
    Feed(Point(2, 2));
    Feed(iec104::BuildSFrame(9));  // acknowledges nothing the master sent
    std::vector<uint8_t> noisy = Bytes({0x00, 0xFF});
    const std::vector<uint8_t> third = Point(2, 3);
    noisy.insert(noisy.end(), third.begin(), third.end());
    Feed(noisy);

    EXPECT_EQ(updates_.size(), 3u);
    EXPECT_TRUE(HasLine("收到 STARTDT_CON, 链路激活成功"));
    EXPECT_TRUE(HasLine("收到 S帧, 对方确认序号: 9"));
    EXPECT_EQ(CountContaining("丢弃无效字节: 00 FF"), 1);
    EXPECT_EQ(CountContaining("序号错误"), 0);
    EXPECT_EQ(CountContaining("启动确认已收到"), 0) << "no interrogation announced in a replay";
    EXPECT_EQ(master_->GetRecvSeq(), 0) << "the link's numbers are not touched";
    EXPECT_EQ(master_->GetDroppedNoiseBytes(), 2u);
}

TEST_F(ReplayTest, IFramesAfterStopDtConAreShownNotTaken) {
    Feed(iec104::BuildUFrame(iec104::U_STOPDT_CON));
    Feed(Point(0, 1));
    EXPECT_TRUE(updates_.empty());
    EXPECT_TRUE(HasLine("数据传输已停止(STOPDT)，收到的I帧 N(S)=0 未处理"));
    Feed(iec104::BuildUFrame(iec104::U_STARTDT_CON));
    Feed(Point(1, 1));
    EXPECT_EQ(updates_.size(), 1u);
}

// What the capture holds of neither side: the half frame before the gap is
// dropped, so decoding resumes at the next whole frame.
TEST_F(ReplayTest, AGapDropsTheHalfReceivedFrame) {
    const std::vector<uint8_t> frame = Point(0, 1);
    Feed(std::vector<uint8_t>(frame.begin(), frame.begin() + 8));
    master_->FeedGap(false, 20);
    Feed(Point(1, 2));
    EXPECT_EQ(updates_.size(), 1u);
    EXPECT_EQ(CountContaining("丢弃无效字节"), 0);
}

}  // namespace
}  // namespace orvo::test
