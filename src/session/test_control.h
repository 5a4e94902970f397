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
#include "runtime/thread.h"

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
    // Stops a running master with its lines; silent when none runs.
    void Stop();
    // The Stop test command: Stop, then the idle flags.
    void StopTest();
    void ManualInterrogation();
    void ManualClockSync();

    bool IsRunning() const { return thread_ != nullptr; }
    IOrvoMaster* Master() const { return master_; }
    CThread* Thread() const { return thread_.get(); }
    bool LinkUp() const { return linkUp_ && linkUp_(); }
    // False when the running master has no counter interrogation.
    bool CounterInterrogation();

    // Called with the new master before it starts (before any connection);
    // false keeps it from starting, and Start returns false.
    std::function<bool(IOrvoMaster& master)> beforeStart;

    // Seams for the main frame: show the output pane after a failed validation,
    // lock or unlock the property grid.
    std::function<void()> onValidationFailed;
    std::function<void(bool locked)> onPropertiesLocked;

    // Tests shorten the wait for a master that does not stop.
    void SetStopTimeout(uint32_t ms) { stopTimeoutMs_ = ms; }

    // A headless run: besides values out of range, a start is refused for a
    // key of the wrong JSON type and for a device left at its built-in default.
    void SetHeadless(bool headless) { headless_ = headless; }
    // Why the last Start refused the parameters (empty when it did not).
    const std::string& ParameterRefusal() const { return parameterRefusal_; }
    std::string LinkProblem() const { return linkProblem_ ? linkProblem_() : std::string(); }
    LinkRetry LinkRetryState() const { return linkRetry_ ? linkRetry_() : LinkRetry{}; }
    std::string LinkSecurity() const { return linkSecurity_ ? linkSecurity_() : std::string(); }

private:
    MasterTable masters_;
    std::unique_ptr<CThread> thread_;
    IOrvoMaster* master_ = nullptr;
    std::function<bool()> linkUp_;
    std::function<void()> counterInterrogation_;
    std::function<std::string()> linkProblem_;
    std::function<LinkRetry()> linkRetry_;
    std::function<std::string()> linkSecurity_;
    uint32_t stopTimeoutMs_ = kStopTimeoutMs;
    bool headless_ = false;
    std::string parameterRefusal_;
};

}  // namespace orvo
