#pragma once
// The message view's frame lines, shared by every master:
// "[YYYY-MM-DD HH:MM:SS.mmm] 发送>> 68 0E ... " (sent) or "... 接收>> ..." (received),
// each byte as "%02X " so the line ends in a blank.

#include <cstddef>
#include <cstdint>
#include <string>

namespace orvo {

// The line for a frame at the current local time.
std::string FrameLogLine(bool sent, const uint8_t* data, size_t size);

}  // namespace orvo
