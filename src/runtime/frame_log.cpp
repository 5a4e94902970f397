#include "runtime/frame_log.h"

#include <cstdlib>

#include "platform/local_time.h"

namespace orvo {
namespace {
const std::string kSent = "发送>> ";
const std::string kReceived = "接收>> ";
}  // namespace

std::string HexText(const uint8_t* data, size_t size) {
    static const char kDigits[] = "0123456789ABCDEF";
    std::string s;
    s.resize(size * 3);
    for (size_t i = 0; i < size; ++i) {
        s[i * 3] = kDigits[data[i] >> 4];
        s[i * 3 + 1] = kDigits[data[i] & 0x0F];
        s[i * 3 + 2] = ' ';
    }
    return s;
}

std::string FrameLogLine(bool sent, const uint8_t* data, size_t size) {
    std::string line;
    line.reserve(40 + size * 3);
    line += '[';
    line += platform::FormatDateTime(platform::LocalTime());
    line += "] ";
    line += sent ? kSent : kReceived;
    line += HexText(data, size);
    return line;
}

std::optional<FrameLogBytes> ParseFrameLogLine(const std::string& line, size_t maxBytes) {
    FrameLogBytes result;
    size_t at = line.find(kReceived);
    if (at != std::string::npos) {
        at += kReceived.size();
    } else if ((at = line.find(kSent)) != std::string::npos) {
        at += kSent.size();
        result.sent = true;
    } else {
        return std::nullopt;
    }
    const char* p = line.c_str() + at;
    while (*p != '\0' && result.bytes.size() < maxBytes) {
        char* end = nullptr;
        long v = std::strtol(p, &end, 16);
        if (end == p) break;
        result.bytes.push_back(static_cast<int>(v));
        p = end;
    }
    return result;
}

}  // namespace orvo
