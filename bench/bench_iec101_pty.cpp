// A 101 outstation flooding a balanced master over a pty, both on their own
// threads with the real clock, real-time parsing on and the views' mailboxes
// drained as the GUI would. Two runs:
//  - LineRate: unconfirmed measured values paced to 115200 baud (11520 bytes/s
//    with 8N1). The master must keep up (lag stays near zero) with CPU to spare;
//    the process CPU share covers both stations and the draining.
//  - Unpaced: as fast as the pty takes them, for the master's ceiling.

#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <chrono>
#include <thread>

#include "iec101/iec101_params.h"
#include "iec101/ph101_thread.h"
#include "runtime/config_mgr.h"
#include "runtime/mailbox.h"
#include "runtime/records.h"
#include "runtime/wnd_info.h"
#include "sim/iec101/iec101_outstation.h"

namespace {

using namespace orvo;

double ProcessCpuSeconds() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
           static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

void RunFlood(benchmark::State& state, uint32_t bytesPerSecond) {
    CConfigMgr::Instance().ParseFlag = true;
    Mailbox out, view, data;
    CWndInfo outReg(VIEW_OUTPUT, &out), viewReg(VIEW_MESSAGES, &view), dataReg(VIEW_DATA, &data);

    sim::Iec101SimOptions options;
    sim::CIec101Outstation station(options);
    std::string error;
    if (!station.Open(error)) {
        state.SkipWithError(error.c_str());
        return;
    }
    const size_t frameSize = [] {
        sim::Bytes asdu = sim::BuildAsduHeader({}, 13, 1, 3, 0, 1);
        asdu.resize(asdu.size() + 7);
        return sim::BuildVariable({}, 0x44, 1, asdu).size();
    }();

    Json::Value params;
    params["device"] = station.DevicePath();
    auto created = std::make_unique<CPh101Thread>();
    created->SetParams(ReadIec101Params(params, true));
    CPh101Thread* master = created.get();
    std::unique_ptr<CThread> thread(created.release());
    station.Start();
    thread->CreateThread();

    const auto seconds = std::chrono::milliseconds(3000);
    for (auto _ : state) {
        const uint64_t bytesBefore = master->ReceivedBytes();
        const double cpuBefore = ProcessCpuSeconds();
        const auto start = std::chrono::steady_clock::now();
        station.Update([&](sim::Iec101SimOptions& o) { o.floodBytesPerSecond = bytesPerSecond; });
        size_t lines = 0;
        while (std::chrono::steady_clock::now() - start < seconds) {
            view.WaitPending(std::chrono::milliseconds(20));
            lines += view.TakeBatch().size();
            out.TakeBatch();
            data.TakeBatch();
        }
        station.Update([](sim::Iec101SimOptions& o) { o.floodBytesPerSecond = 0; });
        const double wall =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        const double cpu = ProcessCpuSeconds() - cpuBefore;
        // Let what is on the line arrive, then compare with what was sent.
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        const uint64_t received = master->ReceivedBytes() - bytesBefore;
        const uint64_t sent = station.FloodFramesSent() * frameSize;
        state.SetIterationTime(wall);
        state.counters["line_bytes_per_s"] = static_cast<double>(sent) / wall;
        state.counters["master_bytes_per_s"] = static_cast<double>(received) / wall;
        state.counters["master_frames_per_s"] =
            static_cast<double>(received) / static_cast<double>(frameSize) / wall;
        state.counters["lag_bytes"] = static_cast<double>(sent > received ? sent - received : 0);
        state.counters["process_cpu_pct"] = 100.0 * cpu / wall;
        state.counters["view_lines"] = static_cast<double>(lines);
    }
    CThread::StopThread(thread, 3000);
    station.Stop();
    dataReg.Unregister();
    viewReg.Unregister();
    outReg.Unregister();
}

void BM_Iec101PtyFloodLineRate(benchmark::State& state) {
    RunFlood(state, 11520);
}
void BM_Iec101PtyFloodUnpaced(benchmark::State& state) {
    RunFlood(state, 50'000'000);
}

BENCHMARK(BM_Iec101PtyFloodLineRate)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Iec101PtyFloodUnpaced)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
