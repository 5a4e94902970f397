#pragma once
// The message view's frame lines, shared by every master:
// "[YYYY-MM-DD HH:MM:SS.mmm] 发送>> 68 0E ... " (sent) or "... 接收>> ..." (received),
// each byte as "%02X " so the line ends in a blank.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace orvo {

std::string HexText(const uint8_t* data, size_t size);
// The line for a frame at the current local time.
std::string FrameLogLine(bool sent, const uint8_t* data, size_t size);

// The leading bytes of a frame line, at most `maxBytes` of them; nothing for
// any other line.
struct FrameLogBytes {
    bool sent = false;
    std::vector<int> bytes;
};
std::optional<FrameLogBytes> ParseFrameLogLine(const std::string& line, size_t maxBytes);

}  // namespace orvo
