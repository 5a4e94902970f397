#pragma once
// The operator interface of every master. The operations are called on the
// GUI thread; each master serialises them with its own thread (MasterLock).
// None returns a result: outcomes come back as output-pane lines, as
// WM_CONTROL_RESULT / WM_SETPOINT_RESULT posted to the open dialog, and as
// command events (WM_COMMAND_EVENT) to whoever follows the commands.

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include "platform/window.h"
#include "runtime/command_spec.h"
#include "runtime/link_stats.h"

namespace orvo {

enum ControlState : int32_t {
    CONTROL_IDLE = 0,
    CONTROL_SELECT_SENT = 1,
    CONTROL_SELECT_CONFIRMED = 2,
    CONTROL_EXECUTE_SENT = 3,
};

// The handle of an open dialog. The dialog sets it when it opens and clears it
// when it closes; the master posts results through it from its own thread.
class DialogHandle {
public:
    void Set(std::shared_ptr<platform::Window> window);
    void Clear() { Set(nullptr); }
    bool IsSet() const;
    // Posts a plain message; false when no dialog is open.
    bool Post(uint32_t msg, intptr_t wParam, intptr_t lParam) const;
    // Posts RESULT_NOT_SENT with the reason as its payload.
    bool PostNotSent(uint32_t msg, intptr_t state, const std::string& reason) const;

private:
    // Posted outside the lock, so a slow window never holds up Set or Clear.
    bool Deliver(WindowMessage message) const;

    mutable std::mutex lock_;
    std::shared_ptr<platform::Window> window_;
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
    // A command of any type of the control direction (runtime/command_spec.h).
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
    std::atomic<int32_t> ControlState{CONTROL_IDLE};
    DialogHandle ControlDialog;   // target of WM_CONTROL_RESULT
    DialogHandle SetpointDialog;  // target of WM_SETPOINT_RESULT

    // The link statistics, counted by the master's frame paths. Shared, so a
    // reader keeps the final figures after the master is gone.
    LinkStats& Stats() { return *stats_; }
    std::shared_ptr<const LinkStats> SharedStats() const { return stats_; }
    // Once per loop turn of the master (see LinkStats::Tick); the link going
    // up or down is also reported to the main frame (WM_LINK_STATUS), whose
    // status bar follows it.
    void TickStats(uint32_t now, bool linkUp);

protected:
    // The link ended: the control state goes back to idle, and the step of the
    // select-before-operate sequence it cut off is returned (None when none
    // was under way). `selectHeld`: a select the device may hold though the
    // dialog stopped waiting; `deactivationPending`: a cancel awaiting its
    // confirmation.
    CommandKind EndControlWithLink(bool selectHeld, bool deactivationPending);

private:
    std::shared_ptr<LinkStats> stats_ = std::make_shared<LinkStats>();
};

}  // namespace orvo
