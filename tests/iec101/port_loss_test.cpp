// A serial port that goes away under a running master and comes back, as a
// USB adapter does when it is pulled and plugged in again: the device name
// is a symbolic link (as udev makes one), which the outstation simulator
// points at a new pty when it comes back.

#include <gtest/gtest.h>
#include <poll.h>
#include <stdlib.h>
#include <unistd.h>

#include <memory>
#include <string>
#include <type_traits>

#include "iec101/iec101_thread.h"
#include "iec101/ph101_thread.h"
#include "iec101_harness.h"
#include "sim/iec101/iec101_outstation.h"

namespace orvo {
namespace {

template <typename Master>
class PortLossTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_NE(::mkdtemp(dir_), nullptr);
        link_ = std::string(dir_) + "/ttyUSB0";
    }
    void TearDown() override {
        if (master_) master_->ExitInstance();
        station_.reset();
        ::unlink(link_.c_str());
        ::rmdir(dir_);
    }

    void PlugIn() {
        sim::Iec101SimOptions options;
        options.balanced = std::is_same_v<Master, CPh101Thread>;
        options.ptyLink = link_;
        station_ = std::make_unique<sim::CIec101Outstation>(options);
        station_->SetClock(&clock_);
        std::string error;
        ASSERT_TRUE(station_->Open(error)) << error;
    }

    // Both sides exchange what they have, in clock steps of 100 ms.
    void Advance(uint32_t ms) {
        for (uint32_t done = 0; done < ms; done += 100) {
            clock_.Advance(100);
            for (int quiet = 0; quiet < 2;) {
                const uint64_t before = Progress();
                if (station_) {
                    pollfd p{station_->ControllerFd(), POLLIN, 0};
                    ::poll(&p, 1, 3);
                    station_->Step();
                }
                master_->RunOnce(3);
                quiet = Progress() == before ? quiet + 1 : 0;
            }
        }
    }
    uint64_t Progress() const {
        return master_->ReceivedBytes() + (station_ ? station_->ReceivedFrames().size() : 0);
    }
    bool LinkUp() const { return master_->LinkState().linkUp; }

    char dir_[40] = "/tmp/orvo_port_loss_XXXXXX";
    std::string link_;
    test::Views views_;
    platform::FakeClock clock_{5000};
    std::unique_ptr<sim::CIec101Outstation> station_;
    std::unique_ptr<Master> master_;
};

using Masters = ::testing::Types<CIec101Thread, CPh101Thread>;
TYPED_TEST_SUITE(PortLossTest, Masters);

TYPED_TEST(PortLossTest, VanishedPortIsReportedAndReopened) {
    this->PlugIn();
    Iec101Params params;
    params.device = this->link_;
    this->master_ = std::make_unique<TypeParam>();
    this->master_->SetParams(params);
    this->master_->SetClock(&this->clock_);
    ASSERT_TRUE(this->master_->InitInstance());
    this->Advance(10000);
    ASSERT_TRUE(this->LinkUp());

    // Pulled: reported, the link is down (the status bar reads it), nothing is sent.
    this->station_.reset();
    this->Advance(100);
    EXPECT_FALSE(this->master_->IsChannelOpen());
    EXPECT_FALSE(this->LinkUp());
    auto out = this->views_.Output();
    EXPECT_EQ(test::CountOf(out, "串口读失败，通道已关闭"), 1);
    EXPECT_TRUE(test::Contains(
        out, "链路中断：每 3 秒尝试重新打开串口 " + this->link_ + "，直到恢复或停止测试"));

    // Still gone: each attempt fails, and the reason is said once, not every 3 s.
    this->Advance(10000);
    EXPECT_FALSE(this->master_->IsChannelOpen());
    out = this->views_.Output();
    EXPECT_EQ(test::CountOf(out, "打开 " + this->link_ + " 失败"), 1);
    EXPECT_FALSE(this->LinkUp());
    EXPECT_EQ(test::CountOf(out, "串口读失败"), 1);

    // Plugged in again: reopened within the interval and the link comes back.
    this->PlugIn();
    this->Advance(3000);
    EXPECT_TRUE(this->master_->IsChannelOpen());
    out = this->views_.Output();
    EXPECT_TRUE(test::Contains(out, "串口 " + this->link_ + " 已重新打开，重新初始化链路"));
    this->Advance(10000);
    EXPECT_TRUE(this->LinkUp());
    EXPECT_TRUE(this->master_->IsChannelOpen());
}

}  // namespace
}  // namespace orvo
