#pragma once
// Starting and stopping a test run, GUI-free: the main frame's Start test and
// Stop test commands and orvo-cli both drive a run through this class.
//
// Masters are created through the table of factories the control is given,
// one per Protocol; by default the three real masters.

#include <json/value.h>

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "runtime/master_factory.h"
#include "runtime/orvo_master.h"
#include "runtime/protocol.h"
#include "runtime/run_sink.h"
#include "runtime/thread.h"
#include "runtime/window_message.h"

namespace orvo {

class CTestControl {
public:
    static constexpr uint32_t kStopTimeoutMs = 3000;

    using MasterTable = std::array<MasterSlot, kProtocolCount>;
    // Indexed by Protocol: the IEC 104, balanced 101 and unbalanced 101 masters.
    static MasterTable DefaultMasters();

    explicit CTestControl(MasterTable masters = DefaultMasters());
    ~CTestControl();  // stops a running master
    CTestControl(const CTestControl&) = delete;
    CTestControl& operator=(const CTestControl&) = delete;

    // The Start test command. True when a master now runs. No protocol (a
    // selector position beyond the masters) is refused after the checks.
    bool Start(std::optional<Protocol> protocol);
    // Stops a running master with its lines, waiting for its thread (at
    // most the stop time-out); silent when none runs. The headless run and
    // the destructor stop this way.
    void Stop();
    // The Stop test command: Stop, then the idle flags.
    void StopTest();

    // The window's Stop, which never waits: the master is told to end and
    // forgotten at once, every run command disabled (Start included) while
    // it ends. When its thread has ended, `WM_MASTER_ENDED` is posted to the
    // window given by SetEndNotice, whose owner then calls FinishStop.
    // False when no master runs.
    bool BeginStop();
    bool IsStopping() const { return stopping_ != nullptr; }
    // Reaps the master being stopped: joined when its thread has ended,
    // otherwise (`force`, the stop time-out passed) abandoned with its red
    // line. Then the stop's lines and the idle flags. False, and nothing
    // done, when the thread still runs and `force` is not given.
    bool FinishStop(bool force);
    // Where a master's end is announced (set before Start).
    void SetEndNotice(std::shared_ptr<platform::Window> window) { endNotice_ = std::move(window); }
    void ManualInterrogation();
    void ManualClockSync();

    bool IsRunning() const { return thread_ != nullptr; }
    uint32_t StopTimeout() const { return stopTimeoutMs_; }
    IOrvoMaster* Master() const { return master_; }
    CThread* Thread() const { return thread_.get(); }
    // From the running master's published snapshot.
    bool LinkUp() const { return master_ != nullptr && master_->Link().up; }
    // False when the running master has no counter interrogation.
    bool CounterInterrogation();

    // Called with the new master before it starts (before any connection);
    // false keeps it from starting, and Start returns false.
    std::function<bool(IOrvoMaster& master)> beforeStart;

    // Each run's sink (the views it reports to); by default the registered views.
    std::function<std::shared_ptr<CRunSink>()> makeSink;
    // The sink of the current or last run (null before the first Start).
    const std::shared_ptr<CRunSink>& Sink() const { return sink_; }

    // Seams for the main frame: check and save the parameters the pane
    // shows before a start (false refuses it; unset: nothing to check),
    // show the output pane after a failed validation, lock or unlock the
    // property grid.
    std::function<bool()> saveProperties;
    std::function<void()> onValidationFailed;
    std::function<void(bool locked)> onPropertiesLocked;

    // The masters of later runs (tests put their own in).
    void SetMasters(MasterTable masters) { masters_ = std::move(masters); }
    // Tests shorten the wait for a master that does not stop.
    void SetStopTimeout(uint32_t ms) { stopTimeoutMs_ = ms; }

    // A headless run: besides values out of range, a start is refused for a
    // key of the wrong JSON type and for a device left at its built-in default.
    void SetHeadless(bool headless) { headless_ = headless; }
    // Why the last Start refused the parameters (empty when it did not).
    const std::string& ParameterRefusal() const { return parameterRefusal_; }
    std::string LinkProblem() const { return master_ ? master_->Link().problem : std::string(); }
    std::string LinkSecurity() const { return master_ ? master_->Link().security : std::string(); }
    // Why the link is down and when the next try is, counted down from the
    // master's last snapshot.
    LinkRetry LinkRetryState() const;

private:
    // The stop's lines once the thread was reaped; `inTime` false: abandoned.
    void ReportStopped(bool inTime);

    MasterTable masters_;
    std::unique_ptr<CThread> thread_;
    std::unique_ptr<CThread> stopping_;
    std::shared_ptr<CRunSink> sink_;
    std::shared_ptr<platform::Window> endNotice_;
    IOrvoMaster* master_ = nullptr;
    std::function<void()> counterInterrogation_;
    uint32_t stopTimeoutMs_ = kStopTimeoutMs;
    bool headless_ = false;
    std::string parameterRefusal_;
};

}  // namespace orvo
