// FT1.2 throughput of the 101 master's codec on a recorded byte stream: the
// frames an unbalanced outstation answers with (acknowledgements, no-data,
// 0xE5, measured values, status points, totals, short floats) with line
// noise between them: stray bytes, and frames whose checksum was hit.
//  - Framing: finding and checking frames only (the link procedure counts them).
//  - Decoding: the unbalanced master's full receive path, ASDU decoding and
//    point posting included, with real-time parsing off and on, and the views
//    registered and drained as the GUI would.
//  - Building: the frames the master sends.
// Reported: bytes/s and frames/s of the stream.

#include <benchmark/benchmark.h>

#include <cstring>
#include <random>
#include <vector>

#include "iec101/iec101_thread.h"
#include "runtime/config_mgr.h"
#include "runtime/mailbox.h"
#include "runtime/records.h"
#include "runtime/wnd_info.h"

namespace {

using namespace orvo;
using Bytes = std::vector<uint8_t>;

uint8_t Sum(const Bytes& b, size_t from, size_t n) {
    unsigned s = 0;
    for (size_t i = from; i < from + n; ++i) s += b[i];
    return static_cast<uint8_t>(s);
}

Bytes Fixed(uint8_t control) {
    Bytes f{0x10, control, 0x01, 0x00};
    f.push_back(Sum(f, 1, 3));
    f.push_back(0x16);
    return f;
}

Bytes Variable(uint8_t ti, uint8_t vsq, uint8_t cause, const Bytes& objects) {
    Bytes body{0x08, 0x01, 0x00, ti, vsq, cause, 0x00, 0x01, 0x00};
    body.insert(body.end(), objects.begin(), objects.end());
    Bytes f;
    f.reserve(body.size() + 6);
    const uint8_t length = static_cast<uint8_t>(body.size());
    for (uint8_t b : {uint8_t{0x68}, length, length, uint8_t{0x68}}) f.push_back(b);
    for (uint8_t b : body) f.push_back(b);
    f.push_back(Sum(body, 0, body.size()));
    f.push_back(0x16);
    return f;
}

struct Stream {
    Bytes bytes;
    size_t frames = 0;  // intact frames in it
};

// About 256 KiB; deterministic.
const Stream& Recorded() {
    static const Stream stream = [] {
        Stream s;
        std::mt19937 rng(101);
        std::uniform_int_distribution<int> pick(0, 99), byte(0, 255);
        while (s.bytes.size() < 256 * 1024) {
            Bytes f;
            int kind = pick(rng);
            if (kind < 15) {
                f = Fixed(0x09);  // no data
            } else if (kind < 25) {
                f = Fixed(0x00);
            } else if (kind < 35) {
                f = {0xE5};
            } else if (kind < 65) {  // 20 scaled values, SQ 1
                Bytes o{0x01, 0x40};
                for (int i = 0; i < 20; ++i) {
                    o.push_back(static_cast<uint8_t>(byte(rng)));
                    o.push_back(static_cast<uint8_t>(byte(rng)));
                    o.push_back(0);
                }
                f = Variable(11, 0x80 | 20, 3, o);
            } else if (kind < 80) {  // 8 single points, SQ 0
                Bytes o;
                for (int i = 0; i < 8; ++i) {
                    o.push_back(static_cast<uint8_t>(1 + byte(rng) % 64));
                    o.push_back(0);
                    o.push_back(static_cast<uint8_t>(byte(rng) & 1));
                }
                f = Variable(1, 8, 3, o);
            } else if (kind < 90) {  // 10 short floats, SQ 0
                Bytes o;
                for (int i = 0; i < 10; ++i) {
                    o.push_back(static_cast<uint8_t>(1 + i));
                    o.push_back(0x40);
                    float v = static_cast<float>(byte(rng)) / 7.0f;
                    uint32_t raw;
                    std::memcpy(&raw, &v, 4);
                    for (int k = 0; k < 4; ++k) o.push_back(static_cast<uint8_t>(raw >> (8 * k)));
                    o.push_back(0);
                }
                f = Variable(13, 10, 3, o);
            } else {  // 6 totals, SQ 1
                Bytes o{0x01, 0x64};
                for (int i = 0; i < 6; ++i) {
                    for (int k = 0; k < 4; ++k) o.push_back(static_cast<uint8_t>(byte(rng)));
                    o.push_back(static_cast<uint8_t>(i));
                }
                f = Variable(15, 0x80 | 6, 37, o);
            }
            int noise = pick(rng);
            if (noise < 3 && f.size() > 2) {
                f[f.size() - 2] ^= 0x5A;  // checksum hit: the frame is lost
            } else {
                ++s.frames;
            }
            if (noise >= 95) {  // stray bytes before the frame
                for (int i = 0; i < 1 + pick(rng) % 8; ++i)
                    s.bytes.push_back(static_cast<uint8_t>(byte(rng)));
            }
            for (uint8_t b : f) s.bytes.push_back(b);
        }
        return s;
    }();
    return stream;
}

// The codec alone: counts frames.
class Counter : public CIec101ThreadBase {
public:
    size_t frames = 0;
    void OnFrameReceived(const uint8_t*, int) override { ++frames; }
    void OnLinkTimer() override {}
};

template <typename Master>
size_t FeedStream(Master& master, const Bytes& bytes) {
    for (size_t at = 0; at < bytes.size(); at += 1024) {
        int n = static_cast<int>(std::min<size_t>(1024, bytes.size() - at));
        master.AppendReceived(bytes.data() + at, n);
        master.ProcessReceived();
    }
    return bytes.size();
}

void Report(benchmark::State& state, size_t frames) {
    const Stream& s = Recorded();
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * s.bytes.size()));
    state.counters["frames/s"] =
        benchmark::Counter(static_cast<double>(frames), benchmark::Counter::kIsRate);
}

void BM_Ft12Framing(benchmark::State& state) {
    const Stream& s = Recorded();
    Counter codec;
    size_t frames = 0;
    for (auto _ : state) {
        codec.frames = 0;
        FeedStream(codec, s.bytes);
        frames += codec.frames;
        benchmark::DoNotOptimize(codec.frames);
    }
    if (codec.frames < s.frames) state.SkipWithError("frames lost");
    Report(state, frames);
}
BENCHMARK(BM_Ft12Framing)->Unit(benchmark::kMillisecond);

// The whole receive path of the unbalanced master with the three views
// registered and drained after every read, as the GUI would.
void BM_Ft12Decoding(benchmark::State& state) {
    const Stream& s = Recorded();
    const bool parsing = state.range(0) != 0;
    CConfigMgr::Instance().ParseFlag = parsing;
    Mailbox output, messages, data;
    CWndInfo regOut(VIEW_OUTPUT, &output), regMsg(VIEW_MESSAGES, &messages),
        regData(VIEW_DATA, &data);
    CIec101Thread master;
    size_t frames = 0;
    size_t lines = 0;
    for (auto _ : state) {
        for (size_t at = 0; at < s.bytes.size(); at += 1024) {
            int n = static_cast<int>(std::min<size_t>(1024, s.bytes.size() - at));
            master.AppendReceived(s.bytes.data() + at, n);
            master.ProcessReceived();
            lines += messages.TakeBatch().size();
            data.TakeBatch();
            output.TakeBatch();
        }
        frames += s.frames;
    }
    regOut.Unregister();
    regMsg.Unregister();
    regData.Unregister();
    CConfigMgr::Instance().ParseFlag = false;
    Report(state, frames);
    state.counters["lines/s"] =
        benchmark::Counter(static_cast<double>(lines), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_Ft12Decoding)->Arg(0)->Arg(1)->ArgName("parse")->Unit(benchmark::kMillisecond);

void BM_Ft12Building(benchmark::State& state) {
    Counter codec;
    uint8_t out[CIec101ThreadBase::kMaxFrameLength];
    const uint8_t info[] = {0x01, 0x62, 0x00, 0x00, 0x48, 0x41, 0x00};
    int64_t bytes = 0;
    for (auto _ : state) {
        bytes += codec.BuildFixedFrame(11, true, out);
        benchmark::DoNotOptimize(out);
        bytes += codec.BuildVariableFrame(50, 6, info, sizeof info, out);
        benchmark::DoNotOptimize(out);
    }
    state.SetBytesProcessed(bytes);
    state.counters["frames/s"] = benchmark::Counter(static_cast<double>(state.iterations() * 2),
                                                    benchmark::Counter::kIsRate);
}
BENCHMARK(BM_Ft12Building);

}  // namespace

BENCHMARK_MAIN();
