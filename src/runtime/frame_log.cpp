#include "runtime/frame_log.h"

#include "platform/local_time.h"

namespace orvo {
namespace {
const std::string kSent = "发送>> ";
const std::string kReceived = "接收>> ";

// Each byte as "%02X " at `out`.
void PutHex(char* out, const uint8_t* data, size_t size) {
    static const char kDigits[] = "0123456789ABCDEF";
    for (size_t i = 0; i < size; ++i) {
        out[i * 3] = kDigits[data[i] >> 4];
        out[i * 3 + 1] = kDigits[data[i] & 0x0F];
        out[i * 3 + 2] = ' ';
    }
}
}  // namespace

std::string FrameLogLine(bool sent, const uint8_t* data, size_t size) {
    // Built in place, one allocation: it runs for every frame of a flood.
    const std::string time = platform::FormatDateTime(platform::LocalTime());
    const std::string& direction = sent ? kSent : kReceived;
    std::string line;
    line.reserve(3 + time.size() + direction.size() + size * 3 + 2);  // room for CR LF
    line += '[';
    line += time;
    line += "] ";
    line += direction;
    const size_t at = line.size();
    line.resize(at + size * 3);
    PutHex(line.data() + at, data, size);
    return line;
}

}  // namespace orvo
