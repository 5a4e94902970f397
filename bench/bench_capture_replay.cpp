// Reading a large capture back with real-time parsing on: a 104 capture of
// 1,000,000 frames (I-frames of one short-float value each, the device's S
// acknowledgements left out) decoded as orvo-cli --read-capture does, every
// line formatted and the points table kept; beside it `tshark -r` over the
// same file (dissecting, output to /dev/null), the yardstick across machines.
// Reported: seconds, frames/s, and the process's peak resident memory.
// ORVO_CAPTURE_FRAMES overrides the frame count.

#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <ostream>
#include <string>
#include <vector>

#include "capture_flood.h"
#include "runtime/config_mgr.h"
#include "session/headless_run.h"

namespace {

using namespace orvo;

int64_t FrameCount() {
    const char* text = std::getenv("ORVO_CAPTURE_FRAMES");
    const long n = text ? std::strtol(text, nullptr, 10) : 0;
    return n > 0 ? n : 1'000'000;
}

std::string Folder() {
    static const std::string folder = (std::filesystem::temp_directory_path() /
                                       ("orvo-bench-capture-" + std::to_string(getpid())))
                                          .string();
    return folder;
}

// Made once, with the parameter file beside it.
const std::string& CaptureFile() {
    static const std::string path = [] {
        std::filesystem::create_directories(Folder());
        const std::string file = Folder() + "/flood.pcap";
        bench::WriteFloodCapture(file, FrameCount());
        std::ofstream(Folder() + "/protocals.json")
            << R"({"iec104_master": {"remote_addr": "127.0.0.1", "remote_port": 2404}})";
        return file;
    }();
    return path;
}

double PeakRssMiB() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return static_cast<double>(u.ru_maxrss) / 1024.0;
}

// A stream that swallows everything, as `> /dev/null` does.
class NullBuffer : public std::streambuf {
public:
    uint64_t Written() const { return written_; }

protected:
    int overflow(int c) override {
        ++written_;
        return c;
    }
    std::streamsize xsputn(const char*, std::streamsize n) override {
        written_ += static_cast<uint64_t>(n);
        return n;
    }

private:
    uint64_t written_ = 0;
};

void BM_ReadCaptureParsed(benchmark::State& state) {
    const std::string& file = CaptureFile();
    CConfigMgr::Instance().SetConfigDir(Folder() + "/");
    const double before = PeakRssMiB();
    for (auto _ : state) {
        NullBuffer sink;
        std::ostream out(&sink);
        HeadlessOptions o;
        o.readCapture = file;
        o.protocolGiven = false;
        o.parse = true;
        CHeadlessRun run(o, out);
        std::string reason;
        if (run.Run(reason) != CHeadlessRun::kExitOk) state.SkipWithError(reason.c_str());
        state.counters["points"] = static_cast<double>(run.Points().size());
        state.counters["output_mib"] = static_cast<double>(sink.Written()) / (1 << 20);
    }
    state.counters["frames_per_s"] = benchmark::Counter(
        static_cast<double>(FrameCount()), benchmark::Counter::kIsIterationInvariantRate);
    state.counters["peak_rss_mib"] = PeakRssMiB();
    state.counters["peak_rss_before_mib"] = before;
}
BENCHMARK(BM_ReadCaptureParsed)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

void BM_TsharkRead(benchmark::State& state) {
    const std::string command = "tshark -r " + CaptureFile() + " > /dev/null 2>&1";
    for (auto _ : state) {
        if (std::system(command.c_str()) != 0) state.SkipWithError("tshark failed (missing?)");
    }
    state.counters["frames_per_s"] = benchmark::Counter(
        static_cast<double>(FrameCount()), benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_TsharkRead)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    std::filesystem::remove_all(Folder());
    return 0;
}
