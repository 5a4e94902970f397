// The operator's commands arrive on another thread while the master thread
// receives a stream of spontaneous data and sends its own frames. Built to run
// under ThreadSanitizer as well.

#include <atomic>
#include <chrono>
#include <thread>

#include "master_fixture.h"

namespace orvo::test {
namespace {

TEST(ThreadedMaster, CommandsFromAnotherThreadKeepTheFrameSequenceIntact) {
    Mailbox box(1000000);
    CWndInfo regOut(VIEW_OUTPUT, &box), regMsg(VIEW_MESSAGES, &box), regData(VIEW_DATA, &box);
    CConfigMgr::Instance().ParseFlag = true;

    sim::Iec104OutstationConfig c;
    for (uint32_t i = 0; i < 50; ++i) {
        c.points.push_back({iec60870::M_ME_NC_1, 0x4001 + i, 0});
        c.points.push_back({iec60870::M_SP_NA_1, 1 + i, 0});
    }
    c.spontaneousPerSecond = 20000;
    c.spontaneousWithTime = true;
    sim::CIec104Outstation station(c);
    ASSERT_TRUE(station.Start());

    auto owned = std::make_unique<CIec104Thread>();
    CIec104Thread* master = owned.get();
    Iec104Params p;
    p.remoteAddr = "127.0.0.1";
    p.remotePort = station.Port();
    // The send window is not what this test is about: with the standard k a
    // loaded machine (sanitizers, parallel tests) spends the bound waiting for
    // acknowledgements rather than building frames.
    p.k = 32767;
    master->SetParams(p);
    std::unique_ptr<CThread> thread = std::move(owned);
    ASSERT_TRUE(thread->CreateThread());

    size_t pointUpdates = 0;
    auto drainUntil = [&](const std::function<bool()>& done) {
        // A bound that only keeps a broken run finite.
        auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (!done() && std::chrono::steady_clock::now() < giveUp) {
            box.WaitPending(std::chrono::milliseconds(10));
            for (auto& m : box.TakeBatch()) pointUpdates += m.msg == WM_POINT_UPDATE;
        }
        return done();
    };
    ASSERT_TRUE(drainUntil([&] { return master->GetLinkState() == LINK_ACTIVE; }));

    // The stream is flowing before the commands start.
    ASSERT_TRUE(drainUntil([&] { return pointUpdates > 1000; }));
    std::atomic<bool> commandsDone{false};
    std::thread operatorThread([&] {
        for (int i = 0; i < 300; ++i) {
            master->GeneralInterrogation();
            master->ClockSync();
            master->SelectControl(24577 + i % 4, i & 1);
            master->ExecuteControl();
            master->Setpoint(25089, static_cast<float>(i));
            if (i % 7 == 0) master->CancelControl();
        }
        commandsDone = true;
    });
    bool finished = drainUntil([&] { return commandsDone.load(); });
    operatorThread.join();
    EXPECT_TRUE(finished);
    // Let the last frames reach the station.
    drainUntil([&] { return station.Stats().iFramesReceived >= 900; });

    EXPECT_TRUE(CThread::StopThread(thread, 3000));
    station.Stop();
    box.TakeBatch();
    regOut.Unregister();
    regMsg.Unregister();
    regData.Unregister();
    CConfigMgr::Instance().ParseFlag = false;

    // Every frame arrived whole, and the I-frames carry N(S) 0, 1, 2, ... in order:
    // no two threads ever built or wrote frames at the same time.
    uint16_t expected = 0;
    size_t iFrames = 0;
    for (auto& f : station.ReceivedFrames()) {
        ASSERT_GE(f.size(), 6u);
        ASSERT_EQ(f[0], 0x68);
        ASSERT_EQ(f.size(), f[1] + 2u);
        if (iec104::FormatOf(f[2]) != iec104::FRAME_I) continue;
        ASSERT_EQ(iec104::GetSequence(&f[2]), expected) << "I-frame " << iFrames;
        ++expected;
        ++iFrames;
    }
    EXPECT_GE(iFrames, 900u);
    EXPECT_GT(station.Stats().pointsSent, 0u);
}

}  // namespace
}  // namespace orvo::test
