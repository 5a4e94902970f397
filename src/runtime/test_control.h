#pragma once
// Starting and stopping a test run, GUI-free: the main frame's Start test and
// Stop test commands and orvo-cli both drive a run through this class.
//
// Masters are created through a table of factories by protocol position
// (0 IEC 104, 1 balanced 101, 2 unbalanced 101). A position without a factory
// answers with the "not implemented" line, so a master joins the run by
// registering its factory with SetMasterFactory.

#include <json/value.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "runtime/orvo_master.h"
#include "runtime/thread.h"

namespace orvo {

// What an ASDU in a frame line of the message view was, as far as a headless
// driver needs to know: sent or received, type identification and cause.
struct AsduSeen {
    int ti = 0;
    int cot = 0;
    bool sent = false;
};

// A master created (not yet started) by a factory.
struct CreatedMaster {
    std::unique_ptr<CThread> thread;  // null: creation failed
    IOrvoMaster* master = nullptr;    // the same object's operator interface
    // True once the link is up and commands are accepted.
    std::function<bool()> linkUp;
    // The counter interrogation, for masters that have one (headless runs).
    std::function<void()> counterInterrogation;
    // The ASDU a sent or received frame line of the message view carries, if any.
    std::function<std::optional<AsduSeen>(const std::string& frameLine)> classify;
    // Why the link is not up, in words (headless runs' final reason).
    std::function<std::string()> linkProblem;

    // What the factory found in the parameters; each key has had its red line.
    // Out of range: no thread was made, the run does not start.
    std::vector<std::string> refusedKeys;
    // Of the wrong JSON type: read as text's number or left at the default.
    std::vector<std::string> wrongTypeKeys;
    // Keys that choose the device and were not given, so the built-in
    // default would be used ("remote_addr", "device/port").
    std::vector<std::string> defaultDeviceKeys;
};

// Builds a master from the parsed parameter file (its root; null when the file
// is missing or broken). Parameter complaints go to the output pane.
using MasterFactory = std::function<CreatedMaster(const Json::Value& root)>;

struct MasterSlot {
    MasterFactory create;     // empty: no master at this position yet
    std::string startedText;  // the blue line written once the master runs
};

class CTestControl {
public:
    static constexpr int kProtocolCount = 3;
    static constexpr uint32_t kStopTimeoutMs = 3000;

    CTestControl();
    ~CTestControl();  // stops a running master
    CTestControl(const CTestControl&) = delete;
    CTestControl& operator=(const CTestControl&) = delete;

    // Installs (or, with an empty factory, removes) the master of a position.
    static void SetMasterFactory(int index, MasterFactory factory, std::string startedText);
    static bool HasMasterFactory(int index);

    // The Start test command. True when a master now runs.
    bool Start(int protocolIndex);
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
    std::optional<AsduSeen> Classify(const std::string& frameLine) const;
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

private:
    std::unique_ptr<CThread> thread_;
    IOrvoMaster* master_ = nullptr;
    std::function<bool()> linkUp_;
    std::function<std::optional<AsduSeen>(const std::string&)> classify_;
    std::function<void()> counterInterrogation_;
    std::function<std::string()> linkProblem_;
    uint32_t stopTimeoutMs_ = kStopTimeoutMs;
    bool headless_ = false;
    std::string parameterRefusal_;
};

}  // namespace orvo
