#pragma once
// The 104 master on the calling thread against the in-process simulator,
// reporting into a window that only counts: the part of the master-thread
// floods the benchmarks share. The master's CPU time is this thread's.

#include <time.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <variant>

#include "iec104/iec104_thread.h"
#include "runtime/records.h"
#include "runtime/window_message.h"
#include "runtime/wnd_info.h"
#include "sim/iec104/iec104_outstation.h"

namespace orvo::bench {

// Stands in for the three views: counts what arrives and keeps nothing.
class CountingWindow : public platform::Window {
public:
    void Post(WindowMessage message) override {
        if (std::holds_alternative<PointUpdate>(message.payload)) {
            points.fetch_add(1, std::memory_order_relaxed);
        } else if (std::holds_alternative<TextBuffer>(message.payload)) {
            lines.fetch_add(1, std::memory_order_relaxed);
        }
    }
    void PostPoints(const PointUpdate*, size_t count) override {
        points.fetch_add(count, std::memory_order_relaxed);
    }
    std::atomic<uint64_t> points{0};
    std::atomic<uint64_t> lines{0};
};

inline double ThreadCpuSeconds() {
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) / 1e9;
}

// The master's parameters for a flood from the station at `port`: loopback,
// no periodic interrogations to disturb the measurement.
inline Iec104Params FloodParams(uint16_t port) {
    Iec104Params p;
    p.remoteAddr = "127.0.0.1";
    p.remotePort = port;
    p.pollingInterval = 0;
    p.pollingKwhInterval = 0;
    return p;
}

// What one flood measured.
struct MasterFlood {
    bool ok = false;  // the link came up and every point arrived
    uint64_t points = 0;
    uint64_t lines = 0;
    double cpu = 0;   // the master thread's seconds
    double wall = 0;  // seconds
    double CpuPerPoint() const { return ok ? cpu * 1e6 / static_cast<double>(points) : -1; }
};

// Starts `master` (its parameters set) against `station` (serving), brings
// the link up (30 s at most) and lets the first interrogation settle; then
// `flood` makes the station send `total` points and the master runs on this
// thread until they have all arrived (300 s at most). Stops both. `linkUp`
// runs once the link is up.
inline MasterFlood RunMasterFlood(CIec104Thread& master, sim::CIec104Outstation& station,
                                  uint64_t total, const std::function<void()>& flood,
                                  const std::function<void()>& linkUp = {}) {
    CountingWindow window;
    CWndInfo regOut(VIEW_OUTPUT, &window), regMsg(VIEW_MESSAGES, &window),
        regData(VIEW_DATA, &window);
    MasterFlood result;
    if (master.InitInstance()) {
        auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (master.GetLinkState() != LINK_ACTIVE && std::chrono::steady_clock::now() < giveUp)
            master.RunOnce(20);
    }
    if (master.GetLinkState() != LINK_ACTIVE) {
        std::fprintf(stderr, "bench: the link did not come up\n");
    } else {
        for (int i = 0; i < 20; ++i) master.RunOnce(5);
        if (linkUp) linkUp();
        const uint64_t before = window.points.load();
        const uint64_t linesBefore = window.lines.load();
        flood();
        const auto start = std::chrono::steady_clock::now();
        const double cpuStart = ThreadCpuSeconds();
        const auto giveUp = start + std::chrono::seconds(300);
        while (window.points.load() - before < total && std::chrono::steady_clock::now() < giveUp) {
            master.RunOnce(20);
        }
        result.cpu = ThreadCpuSeconds() - cpuStart;
        result.wall =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        result.points = window.points.load() - before;
        result.lines = window.lines.load() - linesBefore;
        result.ok = result.points == total;
    }
    master.ExitInstance();
    station.Stop();
    regOut.Unregister();
    regMsg.Unregister();
    regData.Unregister();
    return result;
}

}  // namespace orvo::bench
