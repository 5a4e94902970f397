#pragma once
// Captures in the window: each run recorded into a file of its own when the
// tool setting asks for it, and a capture file read back into the message
// view, the output pane and the data pane on a thread of its own, so that
// the window never waits for the disk.

#include <atomic>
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

    // Reads the capture file in the background into the views. False when a
    // reading is still under way.
    bool Open(const std::string& path);
    bool Reading() const { return reading_.load(); }

private:
    std::shared_ptr<capture::CaptureWriter> writer_;
    std::mutex workersLock_;
    std::vector<std::thread> workers_;  // finishing recordings, reading
    std::atomic<bool> reading_{false};
};

}  // namespace orvo::gui
