#pragma once
// What a master factory hands the test control: the master, made but not yet
// started, and what the factory found in the parameters.

#include <json/value.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "runtime/link_retry.h"
#include "runtime/orvo_master.h"
#include "runtime/run_sink.h"
#include "runtime/thread.h"

namespace orvo {

// A master created (not yet started) by a factory.
struct CreatedMaster {
    std::unique_ptr<CThread> thread;  // null: creation failed
    IOrvoMaster* master = nullptr;    // the same object's operator interface
    // The counter interrogation, for masters that have one (headless runs);
    // queued on the master's thread like every operation.
    std::function<void()> counterInterrogation;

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
// is missing or broken), reporting to `sink`, where its parameter complaints
// go too.
using MasterFactory =
    std::function<CreatedMaster(const Json::Value& root, const std::shared_ptr<CRunSink>& sink)>;

struct MasterSlot {
    MasterFactory create;     // empty: no master at this position yet
    std::string startedText;  // the blue line written once the master runs
};

}  // namespace orvo
