/*
 * Passes trace lines to one process-wide sink guarded by a mutex, with an atomic flag beside it so
 * that Enabled needs no lock. SetSink changes both together, and the stderr and capture outputs
 * are both installed through it.
 */
#include "platform/debug_output.h"

#include <unistd.h>

#include <atomic>
#include <memory>
#include <mutex>

namespace orvo::platform {
namespace {

std::atomic<bool> g_enabled{false};
std::mutex g_sinkLock;
DebugOutput::Sink g_sink;

}  // namespace

bool DebugOutput::Enabled() {
    return g_enabled.load(std::memory_order_relaxed);
}

void DebugOutput::Write(std::string_view line) {
    std::lock_guard<std::mutex> lock(g_sinkLock);
    // Tested again because the sink may have gone since the caller asked Enabled. It runs under
    // the lock, so a sink must not call Write or SetSink.
    if (g_sink) g_sink(line);
}

void DebugOutput::EnableStderr() {
    SetSink([](std::string_view line) {
        // One write per line keeps lines of different threads whole.
        ssize_t ignored = ::write(STDERR_FILENO, line.data(), line.size());
        (void)ignored;
    });
}

void DebugOutput::SetSink(Sink sink) {
    std::lock_guard<std::mutex> lock(g_sinkLock);
    g_sink = std::move(sink);
    g_enabled.store(static_cast<bool>(g_sink), std::memory_order_relaxed);
}

struct CaptureDebugOutput::State {
    mutable std::mutex lock;
    std::vector<std::string> lines;
};

CaptureDebugOutput::CaptureDebugOutput() : state_(new State) {
    State* state = state_;
    DebugOutput::SetSink([state](std::string_view line) {
        std::lock_guard<std::mutex> lock(state->lock);
        state->lines.emplace_back(line);
    });
}

CaptureDebugOutput::~CaptureDebugOutput() {
    // Must precede the delete: SetSink waits for a running Write, and afterwards no sink holds the
    // state pointer.
    DebugOutput::Disable();
    delete state_;
}

std::vector<std::string> CaptureDebugOutput::Lines() const {
    std::lock_guard<std::mutex> lock(state_->lock);
    return state_->lines;
}

}  // namespace orvo::platform
