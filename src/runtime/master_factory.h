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
#include "runtime/thread.h"

namespace orvo {

// A master created (not yet started) by a factory.
struct CreatedMaster {
    std::unique_ptr<CThread> thread;  // null: creation failed
    IOrvoMaster* master = nullptr;    // the same object's operator interface
    // True once the link is up and commands are accepted.
    std::function<bool()> linkUp;
    // The counter interrogation, for masters that have one (headless runs).
    std::function<void()> counterInterrogation;
    // Why the link is not up, in words (headless runs' final reason).
    std::function<std::string()> linkProblem;
    // Why the link is down and when the next try is (the status bar). Unset
    // for masters that do not reconnect on their own.
    std::function<LinkRetry()> linkRetry;
    // How the link is secured ("TLSv1.3 TLS_AES_256_GCM_SHA384"); empty on a
    // plain link. Unset for masters without TLS.
    std::function<std::string()> linkSecurity;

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

}  // namespace orvo
