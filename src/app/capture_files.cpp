/*
 * Moves the slow ends of capture work, finishing a recording and replaying a file, onto threads
 * kept in workers_ and joined only by the destructor. PrepareRun hangs the writer on the control's
 * start hook, and RunStopped must follow once the master no longer records. Cancellation is final:
 * nothing here clears the flag again.
 */
#include "app/capture_files.h"

#include <chrono>
#include <filesystem>

#include "config/param_file.h"
#include "config/tool_settings.h"
#include "runtime/records.h"
#include "runtime/wnd_info.h"
#include "session/capture_replay.h"

namespace orvo::gui {

namespace {

// How long the reading waits before it looks at the view again.
constexpr std::chrono::milliseconds kViewCheck{10};

}  // namespace

// Cancel comes first so that a reading ends early instead of holding up the join. RunStopped comes
// before the lock because it takes the same non-recursive mutex, and its finishing thread must be
// in the list to be joined.
CCaptureFiles::~CCaptureFiles() {
    Cancel();
    RunStopped();
    std::lock_guard<std::mutex> lock(workersLock_);
    for (std::thread& t : workers_) t.join();
}

void CCaptureFiles::PrepareRun(CTestControl& control, std::optional<Protocol> protocol) {
    RunStopped();
    // The old hook shares ownership of the last run's writer; left in place, it would attach that
    // writer again when this method returns early below.
    control.beforeStart = nullptr;
    const CaptureSetting setting = CToolSettings::LoadCaptureSetting();
    if (!setting.save || !protocol) return;
    const std::string path = CaptureFileName(setting.folder.empty() ? "." : setting.folder,
                                             *protocol, capture::WallMicros());
    std::string error;
    auto writer = capture::CaptureWriter::Open(path, &error);
    if (!writer) {
        CWndInfo::PostOutputText(error, COLOR_RED);
        return;
    }
    writer->SetReportSink(
        [](const std::string& text) { CWndInfo::PostOutputText(text, COLOR_RED); });
    CWndInfo::PostOutputText("报文捕获文件: " + path, COLOR_BLUE);
    writer_ = std::move(writer);
    // The hook keeps its own share of the writer, apart from writer_, which RunStopped moves away.
    control.beforeStart = [writer = writer_](IOrvoMaster& master) {
        AttachCapture(master, writer);
        return true;
    };
}

void CCaptureFiles::RunStopped() {
    if (!writer_) return;
    // The master is stopped: nothing records any more. Closing the file may
    // wait for the disk.
    std::lock_guard<std::mutex> lock(workersLock_);
    workers_.emplace_back([writer = std::move(writer_)] { writer->Finish(); });
    writer_.reset();
}

void CCaptureFiles::Cancel() {
    {
        // Set under the lock the waiter holds while it tests the flag, so the notification cannot
        // fall between that test and the sleep.
        std::lock_guard<std::mutex> lock(waitLock_);
        cancelled_.store(true);
    }
    wake_.notify_all();
}

bool CCaptureFiles::WaitForView(const std::function<size_t()>& pendingLines) {
    std::unique_lock<std::mutex> lock(waitLock_);
    // `pendingLines` is called with waitLock_ held, so it must not call Cancel.
    while (!cancelled_.load() && pendingLines && pendingLines() > kMaxPendingLines) {
        // Each wait is short: the view drains on its own thread and says
        // nothing, and a cancel must end the wait at once.
        wake_.wait_for(lock, kViewCheck);
    }
    return !cancelled_.load();
}

bool CCaptureFiles::Open(const std::string& path, std::function<size_t()> pendingLines) {
    // The exchange tests and claims in one step, so two callers at once cannot both start a
    // reading.
    if (reading_.exchange(true)) return false;
    std::lock_guard<std::mutex> lock(workersLock_);
    workers_.emplace_back([this, path, pendingLines = std::move(pendingLines)] {
        CWndInfo::PostOutputText("正在读取报文捕获文件: " + path, COLOR_BLUE);
        Json::Value root;
        ReadParamObject(root);  // none: the defaults number the points
        CaptureReplayOptions options;
        options.path = path;
        options.stop = &cancelled_;
        const capture::ReadResult result =
            ReplayCapture(options, root, [&] { WaitForView(pendingLines); });
        if (!result.ok) CWndInfo::PostOutputText(result.error, COLOR_RED);
        const std::string notFollowed = CaptureNotFollowedText(result);
        if (!notFollowed.empty()) CWndInfo::PostOutputText(notFollowed, COLOR_RED);
        CWndInfo::PostOutputText(CaptureReplaySummary(result), COLOR_BLUE);
        // Cleared before the callback, which therefore already sees Reading() as false.
        reading_.store(false);
        if (onReadingDone) onReadingDone();
    });
    return true;
}

}  // namespace orvo::gui
