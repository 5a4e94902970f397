#pragma once
// Where diagnostic trace lines go: nowhere by default, the process's stderr when
// enabled (--trace), or a capture sink that tests read back. Callers check
// Enabled() first so that nothing is formatted while the output is off.

#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace orvo::platform {

class DebugOutput {
public:
    using Sink = std::function<void(std::string_view line)>;

    static bool Enabled();
    // Writes one complete line (already ending in '\n') in a single call.
    static void Write(std::string_view line);

    static void EnableStderr();
    static void SetSink(Sink sink);  // an empty sink switches the output off
    static void Disable() { SetSink({}); }
};

// Captures every line written while it lives; restores "off" when destroyed.
class CaptureDebugOutput {
public:
    CaptureDebugOutput();
    ~CaptureDebugOutput();
    CaptureDebugOutput(const CaptureDebugOutput&) = delete;
    CaptureDebugOutput& operator=(const CaptureDebugOutput&) = delete;

    std::vector<std::string> Lines() const;

private:
    struct State;
    State* state_;
};

}  // namespace orvo::platform
