// Two runs side by side in one process: two masters, each against its own
// outstation and reporting to its own sink, reach only their own views; a run
// whose sink was closed reaches nobody, even while its master still runs.

#include "runtime/run_sink.h"

#include <gtest/gtest.h>

#include <memory>
#include <set>
#include <string>

#include "iec104/iec104_master_factory.h"
#include "iec104/iec104_thread.h"
#include "iec60870/asdu_types.h"
#include "sim/iec104/iec104_outstation.h"
#include "support/recording_window.h"
#include "support/wait.h"

namespace orvo::test {
namespace {

struct SideRun {
    explicit SideRun(uint32_t firstAddress) {
        sim::Iec104OutstationConfig c;
        for (uint32_t a = firstAddress; a < firstAddress + 3; ++a) {
            c.points.push_back({iec60870::M_SP_NA_1, a, 1});
        }
        station = std::make_unique<sim::CIec104Outstation>(c);
        sink = CRunSink::To({output, messages, data, nullptr, nullptr, nullptr});
    }

    bool Start() {
        std::string error;
        if (!station->Start(&error)) return false;
        Json::Value root;
        root["iec104_master"]["remote_addr"] = "127.0.0.1";
        root["iec104_master"]["remote_port"] = station->Port();
        CreatedMaster created = CreateIec104Master(root, sink);
        master = dynamic_cast<CIec104Thread*>(created.thread.get());
        thread = std::move(created.thread);
        return master != nullptr && thread->CreateThread();
    }

    // The point numbers (status, base 1) of what reached the data view.
    std::set<int32_t> Points() {
        for (const PointUpdate& p : data->TakePoints()) seen.insert(p.point);
        return seen;
    }

    std::shared_ptr<RecordingWindow> output = std::make_shared<RecordingWindow>();
    std::shared_ptr<RecordingWindow> messages = std::make_shared<RecordingWindow>();
    std::shared_ptr<RecordingWindow> data = std::make_shared<RecordingWindow>();
    std::shared_ptr<CRunSink> sink;
    std::unique_ptr<sim::CIec104Outstation> station;
    std::unique_ptr<CThread> thread;
    CIec104Thread* master = nullptr;
    std::set<int32_t> seen;
};

TEST(RunSink, TwoRunsEachReachOnlyTheirOwnViews) {
    SideRun a(1), b(101);
    ASSERT_TRUE(a.Start());
    ASSERT_TRUE(b.Start());
    // The first interrogation fills each run's status table with its own station's points.
    ASSERT_TRUE(WaitUntil([&] { return a.Points().size() >= 3 && b.Points().size() >= 3; }));
    EXPECT_EQ(a.Points(), (std::set<int32_t>{0, 1, 2}));
    EXPECT_EQ(b.Points(), (std::set<int32_t>{100, 101, 102}));

    const std::string portOfA = ":" + std::to_string(a.station->Port());
    const std::string portOfB = ":" + std::to_string(b.station->Port());
    const auto outA = a.output->TakeLines();
    const auto outB = b.output->TakeLines();
    EXPECT_GT(CountContaining(outA, portOfA), 0);
    EXPECT_EQ(CountContaining(outA, portOfB), 0);
    EXPECT_GT(CountContaining(outB, portOfB), 0);
    EXPECT_EQ(CountContaining(outB, portOfA), 0);
    EXPECT_FALSE(a.messages->TakeLines().empty());

    // Run A is over while its master still runs: from now on it reaches
    // nobody, and B goes on as before.
    a.sink->End();
    b.data->TakePoints();
    a.master->GeneralInterrogation();
    b.master->GeneralInterrogation();
    ASSERT_TRUE(WaitUntil([&] { return !b.data->TakePoints().empty(); }));
    EXPECT_TRUE(CThread::StopThread(a.thread, 3000));
    EXPECT_TRUE(a.output->TakeLines().empty()) << "not even the master's last line";
    EXPECT_TRUE(a.messages->TakeLines().empty());
    EXPECT_TRUE(a.data->TakePoints().empty());

    EXPECT_TRUE(CThread::StopThread(b.thread, 3000));
    EXPECT_TRUE(HasLine(b.output->TakeLines(), "104线程退出."));
    a.station->Stop();
    b.station->Stop();
}

}  // namespace
}  // namespace orvo::test
