#pragma once
// Received bytes that framed nothing, shown as one line per run: the first
// few in hex, the rest only counted, so a noisy line cannot flood the view.
// Both protocols' receivers use it; pure, no posting of its own.

#include <cstddef>
#include <cstdint>
#include <string>

namespace orvo::iec60870 {

class NoiseRun {
public:
    // Discarded bytes shown in one line at most (all are counted).
    static constexpr size_t kBytesShown = 32;

    // `count` bytes from `data` were discarded, after those already in the run.
    void Add(const uint8_t* data, size_t count);
    bool Empty() const { return run_ == 0; }
    // Bytes in the run so far.
    size_t Bytes() const { return run_; }
    // Bytes discarded since construction, runs ended or not.
    uint64_t Total() const { return total_; }
    // "丢弃无效字节: 00 FF 12 ...(共 40 字节)" for the run so far; the next
    // Add starts a new run. Empty when nothing was discarded.
    std::string TakeLine();
    // The run so far is forgotten without a line (its bytes stay counted).
    void Forget();

private:
    size_t run_ = 0;
    uint64_t total_ = 0;
    std::string shown_;
};

}  // namespace orvo::iec60870
