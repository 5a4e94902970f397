/*
 * Routes the reports of a run either to the window registry or to the sink's own windows, as
 * chosen by the factory that made it. Each post takes endLock_ shared, checks Ended and then
 * delivers while still holding the lock. End takes the same lock exclusively, so it waits for
 * deliveries under way and later posts see the closed flag.
 */
#include "runtime/run_sink.h"

#include <mutex>
#include <utility>

#include "runtime/config_mgr.h"
#include "runtime/records.h"
#include "runtime/wnd_info.h"

namespace orvo {
namespace {

// Drops the text when the view is absent or has no handle at this moment.
void Text(platform::Window* window, uint32_t msg, std::string_view text, int32_t colour) {
    if (window != nullptr && window->HasHandle()) window->PostText(msg, text, colour);
}

}  // namespace

std::shared_ptr<CRunSink> CRunSink::Registered() {
    std::shared_ptr<CRunSink> sink(new CRunSink);
    sink->registered_ = true;
    return sink;
}

std::shared_ptr<CRunSink> CRunSink::To(Windows windows) {
    std::shared_ptr<CRunSink> sink(new CRunSink);
    sink->windows_ = std::move(windows);
    return sink;
}

bool CRunSink::ParseTextWanted() {
    return CConfigMgr::Instance().ParseFlag.load(std::memory_order_relaxed);
}

void CRunSink::PostOutputText(std::string_view text, int32_t colour) const {
    // The lock comes before the Ended check: checked without it, a post could pass the test and
    // deliver after End had returned.
    std::shared_lock<std::shared_mutex> lock(endLock_);
    if (Ended()) return;
    if (registered_) return CWndInfo::PostOutputText(text, colour);
    Text(windows_.output.get(), WM_OUTPUT_TEXT, text, colour);
}

void CRunSink::PostFrameText(std::string_view text, int32_t colour) const {
    std::shared_lock<std::shared_mutex> lock(endLock_);
    if (Ended()) return;
    if (registered_) return CWndInfo::PostFrameText(text, colour);
    Text(windows_.messages.get(), WM_FRAME_TEXT, text, colour);
}

void CRunSink::PostParseText(std::string_view text, int32_t colour) const {
    // PostFrameText takes endLock_ itself, so it must not already be held here.
    if (!ParseTextWanted()) return;
    PostFrameText(text, colour);
}

void CRunSink::PostPointUpdates(const PointUpdate* points, size_t count) const {
    if (count == 0) return;
    std::shared_lock<std::shared_mutex> lock(endLock_);
    if (Ended()) return;
    if (registered_) return CWndInfo::PostPointUpdates(points, count);
    // Both views get the same array of points, and either may be missing without affecting the
    // other.
    for (platform::Window* window : {windows_.data.get(), windows_.trends.get()}) {
        if (window != nullptr && window->HasHandle()) window->PostPoints(points, count);
    }
}

void CRunSink::PostCommandEvent(const CommandEvent& event) const {
    std::shared_lock<std::shared_mutex> lock(endLock_);
    if (Ended()) return;
    if (registered_) return CWndInfo::PostCommandEvent(event);
    if (windows_.commands && windows_.commands->HasHandle()) {
        windows_.commands->Post(WindowMessage{WM_COMMAND_EVENT, 0, 0, event});
    }
}

void CRunSink::PostLinkStatus(bool up) const {
    std::shared_lock<std::shared_mutex> lock(endLock_);
    if (Ended()) return;
    if (registered_) {
        CWndInfo::PostToView(VIEW_MAIN, WM_LINK_STATUS, up ? 1 : 0, 0);
        return;
    }
    if (windows_.main && windows_.main->HasHandle()) {
        windows_.main->Post(WindowMessage{WM_LINK_STATUS, up ? 1 : 0, 0, {}});
    }
}

void CRunSink::End() {
    // Must not be reached from inside a post on the same thread, which would still hold the lock
    // shared and wait for itself.
    std::unique_lock<std::shared_mutex> lock(endLock_);
    ended_.store(true, std::memory_order_release);
}

}  // namespace orvo
