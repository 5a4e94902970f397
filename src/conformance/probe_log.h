#pragma once
// The frame lines a probe keeps for the case it serves: bounded, and what is
// left out is counted and said, never dropped silently.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace orvo::conformance {

class CProbeLog {
public:
    explicit CProbeLog(size_t limit = 400) : limit_(limit) {}
    void SetLimit(size_t lines) { limit_ = lines; }
    // One frame as the message view shows it; beyond the limit only counted.
    void Add(bool sent, const uint8_t* data, size_t size);
    // The lines so far, with a line for those left out; the log starts over.
    std::vector<std::string> Take();

private:
    std::vector<std::string> lines_;
    size_t limit_;
    size_t dropped_ = 0;
};

}  // namespace orvo::conformance
