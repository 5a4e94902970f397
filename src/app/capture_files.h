#pragma once
// Captures in the window: each run recorded into a file of its own when the
// tool setting asks for it, and a capture file read back into the message
// view, the output pane and the data pane on a thread of its own, so that
// the window never waits for the disk. A file is not a device: it can wait.
// The reading holds back while the message view has more lines waiting to
// be shown than kMaxPendingLines, so nothing posted is dropped on the way and
// memory stays within what the view itself keeps.

#include <atomic>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "capture/capture_writer.h"
#include "runtime/protocol.h"
#include "session/test_control.h"

namespace orvo::gui {

class CCaptureFiles {
public:
    CCaptureFiles() = default;
    ~CCaptureFiles();  // waits for the background work
    CCaptureFiles(const CCaptureFiles&) = delete;
    CCaptureFiles& operator=(const CCaptureFiles&) = delete;

    // Before the test control starts a run: when the setting asks for it,
    // opens the run's file and has the master record into it. A file that
    // cannot be made is a red line; the run goes on without one.
    void PrepareRun(CTestControl& control, std::optional<Protocol> protocol);
    // After the run stopped: the file is finished off the GUI thread.
    void RunStopped();

    static constexpr size_t kMaxPendingLines = 50'000;

    // Reads the capture file in the background into the views. False when a
    // reading is still under way. `pendingLines` (any thread may call it)
    // counts the lines posted to the message view and not yet shown; without
    // it the reading never waits.
    bool Open(const std::string& path, std::function<size_t()> pendingLines = {});
    bool Reading() const { return reading_.load(); }
    // A reading under way stops at its next packet (the window closes).
    void Cancel();

    // Called on the reading thread when a reading has ended.
    std::function<void()> onReadingDone;

private:
    // Holds the reading back while the view is behind; false once cancelled.
    bool WaitForView(const std::function<size_t()>& pendingLines);

    std::shared_ptr<capture::CaptureWriter> writer_;
    std::mutex workersLock_;
    std::vector<std::thread> workers_;  // finishing recordings, reading
    std::atomic<bool> reading_{false};
    std::atomic<bool> cancelled_{false};
    std::mutex waitLock_;
    std::condition_variable wake_;
};

}  // namespace orvo::gui
