// The outstation simulator floods short-float values (ASDUs of 48 objects,
// SQ = 1, the most one 255-byte frame holds) at the 104 master over loopback.
// Reports points decoded and posted per second and the master thread's CPU
// time per point, with real-time parsing off and on; then short floats without
// and with a CP56Time2a time tag (TI 13 and 36) side by side.
//   bench_iec104_flood [POINTS]   (default 1000000)

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <memory>
#include <variant>

#include "iec104/iec104_thread.h"
#include "platform/window.h"
#include "runtime/config_mgr.h"
#include "runtime/records.h"
#include "runtime/wnd_info.h"
#include "sim/iec104/iec104_outstation.h"

namespace {

using namespace orvo;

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
    std::atomic<uint64_t> points{0};
    std::atomic<uint64_t> lines{0};
};

double ThreadCpuSeconds() {
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) / 1e9;
}

bool RunOnce(uint64_t total, bool parse) {
    CountingWindow window;
    CWndInfo regOut(VIEW_OUTPUT, &window), regMsg(VIEW_MESSAGES, &window),
        regData(VIEW_DATA, &window);
    CConfigMgr::Instance().ParseFlag = parse;

    sim::Iec104OutstationConfig config;
    config.sendEndOfInit = true;
    sim::CIec104Outstation station(config);
    std::string error;
    if (!station.Start(&error)) {
        std::fprintf(stderr, "bench: %s\n", error.c_str());
        return false;
    }
    // The master runs on this thread, so its CPU time is this thread's.
    CIec104Thread master;
    Iec104Params p;
    p.remoteAddr = "127.0.0.1";
    p.remotePort = station.Port();
    p.pollingInterval = 0;
    p.pollingKwhInterval = 0;
    master.SetParams(p);
    if (!master.InitInstance()) return false;
    auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (master.GetLinkState() != LINK_ACTIVE && std::chrono::steady_clock::now() < giveUp) {
        master.RunOnce(20);
    }
    if (master.GetLinkState() != LINK_ACTIVE) {
        std::fprintf(stderr, "bench: the link did not come up\n");
        return false;
    }
    // Settle the first interrogation before measuring.
    for (int i = 0; i < 20; ++i) master.RunOnce(5);
    const uint64_t before = window.points.load();
    const uint64_t linesBefore = window.lines.load();

    station.Flood(total, 48, 0x4001);
    const auto start = std::chrono::steady_clock::now();
    const double cpuStart = ThreadCpuSeconds();
    giveUp = start + std::chrono::seconds(300);
    while (window.points.load() - before < total && std::chrono::steady_clock::now() < giveUp) {
        master.RunOnce(20);
    }
    const double cpu = ThreadCpuSeconds() - cpuStart;
    const double wall =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    const uint64_t points = window.points.load() - before;
    const uint64_t lines = window.lines.load() - linesBefore;
    master.ExitInstance();
    station.Stop();
    regOut.Unregister();
    regMsg.Unregister();
    regData.Unregister();
    CConfigMgr::Instance().ParseFlag = false;

    std::printf(
        "realtime_parse %-3s  points %9llu  wall %7.3f s  %10.0f points/s  "
        "master CPU %7.3f s = %6.3f us/point  lines posted %llu\n",
        parse ? "on" : "off", static_cast<unsigned long long>(points), wall,
        static_cast<double>(points) / wall, cpu, cpu * 1e6 / static_cast<double>(points),
        static_cast<unsigned long long>(lines));
    return points == total;
}

// Master CPU per point for a flood of type `ti` (real-time parsing off), as
// many objects per ASDU as a frame holds one address per object: the time
// tag's own cost, with the frame and per-ASDU costs alike for both types.
double TypeCpuPerPoint(uint64_t total, uint8_t ti) {
    CountingWindow window;
    CWndInfo regOut(VIEW_OUTPUT, &window), regMsg(VIEW_MESSAGES, &window),
        regData(VIEW_DATA, &window);
    CConfigMgr::Instance().ParseFlag = false;
    sim::CIec104Outstation station;
    CIec104Thread master;
    Iec104Params p;
    p.remoteAddr = "127.0.0.1";
    p.pollingInterval = 0;
    p.pollingKwhInterval = 0;
    if (!station.Start()) return -1;
    p.remotePort = station.Port();
    master.SetParams(p);
    if (!master.InitInstance()) return -1;
    auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (master.GetLinkState() != LINK_ACTIVE && std::chrono::steady_clock::now() < giveUp) {
        master.RunOnce(20);
    }
    for (int i = 0; i < 20; ++i) master.RunOnce(5);
    const uint64_t before = window.points.load();
    station.Flood(total, 16, 0x4001, ti, false);
    const double cpuStart = ThreadCpuSeconds();
    giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(300);
    while (window.points.load() - before < total && std::chrono::steady_clock::now() < giveUp) {
        master.RunOnce(20);
    }
    const double cpu = ThreadCpuSeconds() - cpuStart;
    const uint64_t points = window.points.load() - before;
    master.ExitInstance();
    station.Stop();
    regOut.Unregister();
    regMsg.Unregister();
    regData.Unregister();
    return points == total ? cpu * 1e6 / static_cast<double>(points) : -1;
}

// Best of three alternating runs of each type: the machine's other work only
// ever adds time, so the lowest figure is the closest to the master's own cost.
bool CompareTimeTagged(uint64_t total) {
    double plain = 1e9, tagged = 1e9;
    for (int run = 0; run < 3; ++run) {
        const double p = TypeCpuPerPoint(total, 13);
        const double t = TypeCpuPerPoint(total, 36);
        if (p <= 0 || t <= 0) return false;
        plain = std::min(plain, p);
        tagged = std::min(tagged, t);
    }
    std::printf(
        "16 objects per ASDU, parse off, best of 3: TI 13 %6.3f us/point  TI 36 (CP56Time2a) "
        "%6.3f us/point  ratio %.2f\n",
        plain, tagged, tagged / plain);
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    uint64_t total = 1000000;
    if (argc > 1) total = std::strtoull(argv[1], nullptr, 10);
    if (total == 0) total = 1000000;
    bool ok = RunOnce(total, false);
    ok = RunOnce(total, true) && ok;
    ok = CompareTimeTagged(total) && ok;
    return ok ? 0 : 1;
}
