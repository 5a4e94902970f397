#pragma once
// The operator interface of every master. The operations may be called from
// any thread: each queues itself on the master's own thread and returns at
// once, so no caller ever builds a frame, touches the connection or waits
// for a device. What the caller may read (link up, why not, the TLS
// session) comes from a snapshot the master publishes. None returns a
// result: outcomes come back as output-pane lines and as command events
// (WM_COMMAND_EVENT) to whoever follows the commands; the command procedure
// makes of them the select-before-operate state the front ends show.

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include "iec60870/command_spec.h"
#include "iec60870/records.h"
#include "runtime/link_retry.h"
#include "runtime/link_stats.h"
#include "runtime/run_sink.h"

namespace orvo {

enum ControlState : int32_t {
    CONTROL_IDLE = 0,
    CONTROL_SELECT_SENT = 1,
    CONTROL_SELECT_CONFIRMED = 2,
    CONTROL_EXECUTE_SENT = 3,
};

// What a master publishes of its link for other threads.
struct LinkSnapshot {
    bool up = false;
    // Why the link is not (or no longer) up, for a headless run's final reason.
    std::string problem;
    // "TLSv1.3 TLS_AES_256_GCM_SHA384" while a TLS connection is up.
    std::string security;
    // Why the link is down and when the next try is, as of `retryAt` (the
    // master's clock); masters that do not reconnect leave it empty.
    LinkRetry retry;
    uint32_t retryAt = 0;
    bool operator==(const LinkSnapshot&) const = default;
};

class IOrvoMaster {
public:
    virtual ~IOrvoMaster() = default;
    virtual void GeneralInterrogation() = 0;
    virtual void ClockSync() = 0;
    virtual void SelectControl(int32_t address, int32_t value) = 0;  // base already added
    virtual void ExecuteControl() = 0;
    virtual void CancelControl() = 0;
    // The remote control dialog stops waiting. The dialog never writes the
    // control state itself: the master changes it under its own lock.
    enum class ControlWaitEnd {
        TimedOut,  // no confirmation in time: the state returns to idle for a new select
        Closed,    // the dialog closes: a select outstanding is cancelled as by
                   // CancelControl; an execute outstanding is no longer waited for
    };
    virtual void EndControlWait(ControlWaitEnd how) = 0;
    virtual void Setpoint(int32_t address, float value) = 0;  // base already added
    // A command of any type of the control direction (iec60870/command_spec.h).
    // A select is executed by ExecuteControl and withdrawn by CancelControl
    // like the single command's, and holds the same control state. A type
    // the protocol lacks, a value out of range or an address that does not
    // fit is refused with a red line and a NotSent event. This default knows
    // only the single command's select and the plain float setpoint; the
    // masters take every type.
    virtual void IssueCommand(const CommandSpec& spec, CommandMode mode);
    // Whether the protocol has the time-tagged commands (58-64, 107): IEC 104 does.
    virtual bool HasTimeTaggedCommands() const { return false; }

    // Information object address of point 0 of each kind.
    std::atomic<int32_t> YxBase{1};
    std::atomic<int32_t> YcBase{0x4001};
    std::atomic<int32_t> YmBase{0x6401};
    std::atomic<int32_t> YkBase{0x6001};
    std::atomic<int32_t> YtBase{0x6201};

    // The link statistics, counted by the master's frame paths. Shared, so a
    // reader keeps the final figures after the master is gone.
    LinkStats& Stats() { return *stats_; }
    std::shared_ptr<const LinkStats> SharedStats() const { return stats_; }
    // Once per loop turn of the master (see LinkStats::Tick); the link going
    // up or down is also reported to the run's main window (WM_LINK_STATUS),
    // whose status bar follows it. The link's snapshot is published first,
    // so whoever the report wakes reads the new state.
    void TickStats(uint32_t now, const LinkSnapshot& link);

    // From any thread.
    LinkSnapshot Link() const;
    // Where the master itself is in the select-before-operate sequence (its
    // "busy" refusals follow it); from any thread. Front ends show the
    // command procedure's state, never this one.
    int32_t ControlStateNow() const { return ControlState.load(); }

    // The run this master reports to; given before the start (by default the
    // registered views).
    void SetSink(std::shared_ptr<CRunSink> sink) { sink_ = std::move(sink); }
    const std::shared_ptr<CRunSink>& Sink() const { return sink_; }

protected:
    // Where the master is in the select-before-operate sequence, for its own
    // refusals ("busy") and for matching answers; on the master's thread.
    std::atomic<int32_t> ControlState{CONTROL_IDLE};

    // Reports of the master, all through its run's sink.
    void PostOutputText(std::string_view text, int32_t colour) const {
        sink_->PostOutputText(text, colour);
    }
    void PostFrameText(std::string_view text, int32_t colour) const {
        sink_->PostFrameText(text, colour);
    }
    static bool ParseTextWanted() { return CRunSink::ParseTextWanted(); }
    void PostParseText(std::string_view text, int32_t colour) const {
        sink_->PostParseText(text, colour);
    }
    void PostPointUpdates(const PointUpdate* points, size_t count) const {
        sink_->PostPointUpdates(points, count);
    }
    void PostCommandEvent(const CommandEvent& event) const { sink_->PostCommandEvent(event); }

    // The link ended: the control state goes back to idle, and the step of the
    // select-before-operate sequence it cut off is returned (None when none
    // was under way). `selectHeld`: a select the device may hold though the
    // dialog stopped waiting; `deactivationPending`: a cancel awaiting its
    // confirmation.
    CommandKind EndControlWithLink(bool selectHeld, bool deactivationPending);

private:
    std::shared_ptr<LinkStats> stats_ = std::make_shared<LinkStats>();
    std::shared_ptr<CRunSink> sink_ = CRunSink::Registered();
    void PublishLink(const LinkSnapshot& now);
    mutable std::mutex linkLock_;  // a leaf: held only to copy the snapshot
    LinkSnapshot link_;
};

}  // namespace orvo
