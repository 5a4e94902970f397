// The capture reader over any file: whatever libpcap makes of the bytes, the
// reader must not crash, and what it delivers must hold together (a chunk is
// bytes or a gap, of a connection announced before it; a failure says why).

#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <set>
#include <string>

#include "capture/capture_reader.h"
#include "fuzz_support.h"

using namespace orvo;

namespace {

class CheckingSink : public capture::CaptureSink {
public:
    void OnConnection(const capture::ConnectionInfo& connection) override {
        if (connection.id < 1) fuzz::Fail("connection id");
        if (connection.Describe().empty()) fuzz::Fail("connection without a name");
        announced_.insert(connection.id);
    }
    void OnChunk(int connection, const capture::CaptureChunk& chunk) override {
        if (announced_.count(connection) == 0) fuzz::Fail("chunk of an unannounced connection");
        if ((chunk.size > 0) == (chunk.gap > 0)) fuzz::Fail("chunk neither bytes nor gap");
        if (chunk.size > 0 && chunk.data == nullptr) fuzz::Fail("bytes without data");
        // Every byte handed out must be readable.
        volatile uint8_t sum = 0;
        for (size_t i = 0; i < chunk.size; ++i) sum = static_cast<uint8_t>(sum + chunk.data[i]);
        (void)sum;
    }

private:
    std::set<int> announced_;
};

const std::string& ScratchPath() {
    static const std::string path =
        "/tmp/orvo-fuzz-capture-" + std::to_string(::getpid()) + ".pcap";
    return path;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string& path = ScratchPath();
    FILE* f = std::fopen(path.c_str(), "wb");
    if (f == nullptr) return 0;
    if (size > 0) std::fwrite(data, 1, size, f);
    std::fclose(f);
    CheckingSink sink;
    const capture::ReadResult result = capture::ReadCapture(path, capture::ReadOptions{}, sink);
    if (!result.ok && result.error.empty()) fuzz::Fail("a failure without its reason");
    if (result.otherPackets > result.packets) fuzz::Fail("packet counts");
    return 0;
}
