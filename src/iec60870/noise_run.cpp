/*
 * Gathers discarded bytes into a run that ends as one line of text or is dropped.
 */
#include "iec60870/noise_run.h"

namespace orvo::iec60870 {

void NoiseRun::Add(const uint8_t* data, size_t count) {
    static const char kHex[] = "0123456789ABCDEF";
    // `run_` grows only after the loop, so run_ + i is the byte's place in the run: after 30
    // bytes, two more are shown.
    for (size_t i = 0; i < count && run_ + i < kBytesShown; ++i) {
        if (!shown_.empty()) shown_ += ' ';
        shown_ += kHex[data[i] >> 4];
        shown_ += kHex[data[i] & 0x0F];
    }
    run_ += count;
    total_ += count;
}

std::string NoiseRun::TakeLine() {
    if (run_ == 0) return {};
    std::string line = "丢弃无效字节: " + shown_;
    if (run_ > kBytesShown) line += " ...(共 " + std::to_string(run_) + " 字节)";
    Forget();
    return line;
}

void NoiseRun::Forget() {
    run_ = 0;
    shown_.clear();
}

}  // namespace orvo::iec60870
