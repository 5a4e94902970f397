// Delivery of reports from a master thread to the windows: how fast lines and
// points get through the registry into a draining mailbox, and how much memory
// a window holds when the device floods it ten times faster than it can draw.

#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "runtime/mailbox.h"
#include "runtime/wnd_info.h"

namespace orvo {
namespace {

using Clock = std::chrono::steady_clock;

// A receiver thread that takes whole batches, as the GUI does, and can be made
// to spend a fixed time per message (drawing).
class Receiver {
public:
    Receiver(Mailbox& box, std::chrono::nanoseconds perMessage = {})
        : box_(box), perMessage_(perMessage), thread_([this] { Loop(); }) {}
    ~Receiver() { Stop(); }
    void Stop() {
        stop_ = true;
        if (thread_.joinable()) thread_.join();
    }
    uint64_t Received() const { return received_; }

private:
    void Loop() {
        while (!stop_) {
            box_.WaitPending(std::chrono::milliseconds(2));
            auto batch = box_.TakeBatch();
            received_ += batch.size();
            if (perMessage_.count() > 0 && !batch.empty())
                std::this_thread::sleep_for(perMessage_ * batch.size());
        }
        received_ += box_.TakeBatch().size();
    }

    Mailbox& box_;
    std::chrono::nanoseconds perMessage_;
    std::atomic<bool> stop_{false};
    std::atomic<uint64_t> received_{0};
    std::thread thread_;
};

void BM_PostFrameLines(benchmark::State& state) {
    Mailbox view;
    CWndInfo reg(VIEW_MESSAGES, &view);
    uint64_t posted = 0;
    {
        Receiver receiver(view);
        const std::string line =
            "[12:00:00.000] RECV: 68 0E 02 00 02 00 64 01 07 00 01 00 00 00 00 14";
        for (auto _ : state) {
            CWndInfo::PostFrameText(line, 0x0000FF);
            ++posted;
        }
    }
    reg.Unregister();
    state.SetItemsProcessed(static_cast<int64_t>(posted));
    state.counters["dropped"] = static_cast<double>(view.DroppedTotal());
}
BENCHMARK(BM_PostFrameLines)->UseRealTime();

void BM_PostPointUpdates(benchmark::State& state) {
    Mailbox data;
    CWndInfo reg(VIEW_DATA, &data);
    uint64_t posted = 0;
    {
        Receiver receiver(data);
        int32_t point = 0;
        for (auto _ : state) {
            CWndInfo::PostPointUpdate(1, point, 123.456f, PointValueKind::Float);
            point = (point + 1) % 4096;
            ++posted;
        }
    }
    reg.Unregister();
    state.SetItemsProcessed(static_cast<int64_t>(posted));
}
BENCHMARK(BM_PostPointUpdates)->UseRealTime();

// The points of one ASDU (30) in one call, as the decoders post them.
void BM_PostPointUpdatesPerAsdu(benchmark::State& state) {
    Mailbox data;
    CWndInfo reg(VIEW_DATA, &data);
    uint64_t posted = 0;
    {
        Receiver receiver(data);
        PointUpdate asdu[30];
        for (int i = 0; i < 30; ++i)
            asdu[i] = CWndInfo::MakePointUpdate(1, i, 123.456f, PointValueKind::Float);
        int32_t first = 0;
        for (auto _ : state) {
            for (int i = 0; i < 30; ++i) asdu[i].point = first + i;
            CWndInfo::PostPointUpdates(asdu, 30);
            first = (first + 30) % 4096;
            posted += 30;
        }
    }
    reg.Unregister();
    state.SetItemsProcessed(static_cast<int64_t>(posted));
    state.counters["wakes"] = static_cast<double>(data.WakeCount());
}
BENCHMARK(BM_PostPointUpdatesPerAsdu)->UseRealTime();

// The receiver draws 100,000 messages a second; the master posts a million
// lines and a million point updates (over 2,000 points) a second for two seconds.
void BM_FloodTenTimesTheDrainRate(benchmark::State& state) {
    for (auto _ : state) {
        Mailbox view, data;
        CWndInfo regView(VIEW_MESSAGES, &view);
        CWndInfo regData(VIEW_DATA, &data);
        uint64_t posted = 0;
        uint64_t delivered = 0;
        {
            Receiver drawView(view, std::chrono::microseconds(10));
            Receiver drawData(data, std::chrono::microseconds(10));
            const std::string line =
                "[12:00:00.000] RECV: 68 12 0A 00 04 00 0D 01 03 00 01 00 01 40 00 00 00 80 3F 00";
            auto start = Clock::now();
            for (int ms = 0; ms < 2000; ++ms) {
                for (int i = 0; i < 1000; ++i) {
                    CWndInfo::PostFrameText(line, 0x0000FF);
                    CWndInfo::PostPointUpdate(1, (ms * 1000 + i) % 2000, 1.5,
                                              PointValueKind::Float);
                    posted += 2;
                }
                std::this_thread::sleep_until(start + std::chrono::milliseconds(ms + 1));
            }
            drawView.Stop();
            drawData.Stop();
            delivered = drawView.Received() + drawData.Received();
        }
        regView.Unregister();
        regData.Unregister();
        state.counters["posted"] = static_cast<double>(posted);
        state.counters["delivered"] = static_cast<double>(delivered);
        state.counters["lines_dropped"] = static_cast<double>(view.DroppedTotal());
        state.counters["peak_pending_lines_KiB"] =
            static_cast<double>(view.PeakPendingBytes()) / 1024.0;
        state.counters["peak_pending_points_KiB"] =
            static_cast<double>(data.PeakPendingBytes()) / 1024.0;
    }
}
BENCHMARK(BM_FloodTenTimesTheDrainRate)
    ->Iterations(1)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace orvo

BENCHMARK_MAIN();
