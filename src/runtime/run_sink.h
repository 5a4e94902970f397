#pragma once
// Where one run reports: status lines, frame and parse lines, point values,
// command events and the link's changes. The master, the command procedure
// and the session of a run are given their run's sink and post nowhere else,
// so two runs can share a window, each reaching only its own views.
//
// A sink either forwards to the windows it was made with, or, for the
// window's single run and the programs and tests written around the window
// registry, to the windows registered there at the time of each post.
// End() closes it for good: once it returns, nothing posted through the sink
// reaches anyone, so a master abandoned at its stop time-out (still running
// somewhere) cannot write into a later run's panes.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <shared_mutex>
#include <string_view>

#include "runtime/window_message.h"

namespace orvo {

class CRunSink {
public:
    // The views of a run; any may be null (nobody takes those posts).
    struct Windows {
        std::shared_ptr<platform::Window> output;    // WM_OUTPUT_TEXT
        std::shared_ptr<platform::Window> messages;  // WM_FRAME_TEXT: frames and parse lines
        std::shared_ptr<platform::Window> data;      // WM_POINT_UPDATE
        std::shared_ptr<platform::Window> trends;    // WM_POINT_UPDATE, every value
        std::shared_ptr<platform::Window> commands;  // WM_COMMAND_EVENT
        std::shared_ptr<platform::Window> main;      // WM_LINK_STATUS
    };

    // A sink over the registered views (VIEW_OUTPUT, VIEW_MESSAGES, ...).
    static std::shared_ptr<CRunSink> Registered();
    // A sink over `windows` alone.
    static std::shared_ptr<CRunSink> To(Windows windows);

    void PostOutputText(std::string_view text, int32_t colour) const;
    void PostFrameText(std::string_view text, int32_t colour) const;
    // Whether PostParseText would show anything now: callers that format a
    // line per point check it first, so a flood costs no formatting while off.
    static bool ParseTextWanted();
    void PostParseText(std::string_view text, int32_t colour) const;
    void PostPointUpdates(const PointUpdate* points, size_t count) const;
    void PostCommandEvent(const CommandEvent& event) const;
    void PostLinkStatus(bool up) const;

    // Closes the sink; waits only for posts already in flight (a post never blocks).
    void End();
    bool Ended() const { return ended_.load(std::memory_order_acquire); }

private:
    CRunSink() = default;
    bool registered_ = false;
    Windows windows_;
    std::atomic<bool> ended_{false};
    // Posts hold it shared; End takes it once, exclusively.
    mutable std::shared_mutex endLock_;
};

}  // namespace orvo
