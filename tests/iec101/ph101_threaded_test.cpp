// The balanced master on its own thread, the outstation on another, and the
// operator's commands from the test thread at the same time: frame building
// (FCB toggle, last frame) and the channel must be serialised, or the
// outstation sees repeated FCBs, broken frames or lost commands. Run under
// ThreadSanitizer as well.

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <thread>

#include "iec101/iec101_params.h"
#include "iec101/ph101_thread.h"
#include "platform/clock.h"
#include "runtime/config_mgr.h"
#include "runtime/mailbox.h"
#include "runtime/records.h"
#include "runtime/wnd_info.h"
#include "sim/iec101/iec101_outstation.h"

namespace orvo {
namespace {

bool SawLine(Mailbox& box, const std::string& text) {
    for (WindowMessage& m : box.TakeBatch())
        if (auto* t = std::get_if<TextBuffer>(&m.payload))
            if (t->text == text + "\r\n") return true;
    return false;
}

size_t CountTi(const std::vector<sim::SimAsdu>& asdus, uint8_t ti) {
    size_t n = 0;
    for (const sim::SimAsdu& a : asdus) n += a.ti == ti;
    return n;
}

TEST(Ph101Threaded, OperatorCommandsRaceTheMasterThreadSafely) {
    CConfigMgr::Instance().ParseFlag = true;
    Mailbox out, view, data;
    CWndInfo outReg(VIEW_OUTPUT, &out), viewReg(VIEW_MESSAGES, &view), dataReg(VIEW_DATA, &data);
    platform::FakeClock clock;

    sim::Iec101SimOptions options;
    sim::AddDefaultPoints(options, 16, 8, 4);
    options.spontaneousMs = 200;
    sim::CIec101Outstation station(options);
    station.SetClock(&clock);
    std::string error;
    ASSERT_TRUE(station.Open(error)) << error;
    ASSERT_TRUE(station.Start());

    Json::Value params;
    params["device"] = station.DevicePath();
    params["is_polling_kwh"] = 1;
    auto created = std::make_unique<CPh101Thread>();
    created->SetParams(ReadIec101Params(params, true));
    CPh101Thread* master = created.get();
    master->SetClock(&clock);
    std::unique_ptr<CThread> thread(created.release());
    ASSERT_TRUE(thread->CreateThread());

    // Fake time moves on while both threads run; wait for the link.
    bool up = false;
    for (int i = 0; i < 2000 && !up; ++i) {
        clock.Advance(50);
        out.WaitPending(std::chrono::milliseconds(5));
        up = SawLine(out, "收到从站初始化结束报文，链路已建立，立即下发首次总召");
    }
    ASSERT_TRUE(up);

    constexpr int kRounds = 25;
    // Paced in real time on purpose: the commands below must meet the master
    // thread while its timers run, not before or after them.
    std::thread clockMover([&clock] {
        for (int i = 0; i < 400; ++i) {
            clock.Advance(25);
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    });
    for (int i = 0; i < kRounds; ++i) {
        master->GeneralInterrogation();
        master->ClockSync();
        master->Setpoint(0x6201 + i, static_cast<float>(i) * 0.5f);
        master->SelectControl(0x6001 + i, i & 1);
        master->CancelControl();
        out.TakeBatch();
        view.TakeBatch();
        data.TakeBatch();
    }
    clockMover.join();

    // Every command reaches the outstation once (bounded wait for the line to
    // drain; fake time moves at the pace the master's timers were set for).
    for (int i = 0; i < 1000 && CountTi(station.ReceivedAsdus(), 50) < kRounds; ++i) {
        clock.Advance(10);
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        view.TakeBatch();
        data.TakeBatch();
    }
    EXPECT_TRUE(CThread::StopThread(thread, 3000));
    station.Stop();

    const auto asdus = station.ReceivedAsdus();
    EXPECT_EQ(CountTi(asdus, 50), size_t{kRounds});
    EXPECT_EQ(CountTi(asdus, 103), size_t{kRounds});
    EXPECT_GE(CountTi(asdus, 100), size_t{kRounds});
    EXPECT_GE(CountTi(asdus, 45), size_t{kRounds});
    EXPECT_EQ(station.RepeatedFrames(), 0u) << "an FCB was reused: frames built concurrently";
    EXPECT_EQ(station.BadFramesSeen(), 0u) << "frames interleaved on the line";
    dataReg.Unregister();
    viewReg.Unregister();
    outReg.Unregister();
}

}  // namespace
}  // namespace orvo
