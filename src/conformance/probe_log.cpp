/*
 * Turns frames into text lines up to a limit and counts the rest until the log is taken.
 */
#include "conformance/probe_log.h"

#include <cstdio>
#include <utility>

#include "runtime/frame_log.h"

namespace orvo::conformance {

void CProbeLog::Add(bool sent, const uint8_t* data, size_t size) {
    if (lines_.size() >= limit_) {
        ++dropped_;
        return;
    }
    lines_.push_back(FrameLogLine(sent, data, size));
}

std::vector<std::string> CProbeLog::Take() {
    std::vector<std::string> lines = std::move(lines_);
    if (dropped_ > 0) {
        char text[96];
        std::snprintf(text, sizeof text, "…… 另有 %zu 帧未列出", dropped_);
        lines.emplace_back(text);
    }
    // A moved-from vector has no guaranteed content, so it is emptied before reuse.
    lines_.clear();
    dropped_ = 0;
    return lines;
}

}  // namespace orvo::conformance
