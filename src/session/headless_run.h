#pragma once
// A test run without windows, for scripts and automated commissioning checks
// (orvo-cli): starts one master through the test control, prints every
// output-pane and message-view line, runs a list of operator actions in order
// once the link is up, each waiting for its confirmation, and keeps the point
// tables for a CSV export at the end.

#include <cstdint>
#include <mutex>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "runtime/protocol.h"
#include "session/headless_action.h"
#include "session/headless_csv.h"
#include "session/point_check.h"

namespace orvo {

struct HeadlessOptions {
    Protocol protocol = Protocol::Iec104;
    bool protocolGiven = true;  // false: a capture read back tells it by its bytes
    int seconds = 10;
    bool parse = false;
    std::vector<HeadlessAction> actions;
    std::string pointsCsv;  // empty: no export
    uint32_t actionTimeoutMs = 10000;
    std::string capture;       // record the run into this capture file; empty: none
    std::string readCapture;   // read this capture file back instead of running a master
    uint16_t capturePort = 0;  // the device's port in it (0: 2404 and 2405)
    // The device's point list: every value is checked against it, and the
    // points seen, changed, never seen and not listed are printed at the end.
    std::string pointList;
    // Records of the check (.xlsx, .pdf, .csv), written by the program after
    // the run; checked at the start like --points-csv.
    std::vector<std::string> checkReports;
};

class CHeadlessRun {
public:
    static constexpr int kExitOk = 0;
    static constexpr int kExitFailed = 1;
    static constexpr int kExitBadUsage = 2;
    // Stopped by a signal: 128 + the signal number, as a shell reports it
    // (130 SIGINT, 143 SIGTERM, 129 SIGHUP, 138 SIGUSR1, 141 SIGPIPE).
    static constexpr int kExitSignalBase = 128;

    // Asks a running (or the next) run to stop as at its end: the stop lines,
    // the link closed, the points table written. Async-signal-safe.
    static void RequestStop(int signalNumber);
    // Forgets an earlier request (tests).
    static void ClearStopRequest();

    CHeadlessRun(HeadlessOptions options, std::ostream& out);

    // Runs to the end and returns the exit status; `reason` says why it is not 0.
    int Run(std::string& reason);

    using PointTable = HeadlessPointTable;
    const PointTable& Points() const { return points_; }
    // The point check of --point-list; null without one.
    const CPointCheck* Check() const { return check_ ? &*check_ : nullptr; }

private:
    // The capture read back into the console and the points table.
    int RunReplay(std::string& reason);
    // Reads --point-list into the check; false (usage) when it cannot be read.
    bool LoadPointList(const KindBases& bases, std::string& reason);
    // "POINT ..." lines and the "POINTS ..." summary of the check.
    void PrintCheck();

    HeadlessOptions options_;
    std::ostream& out_;
    PointTable points_;
    std::optional<CPointCheck> check_;
    std::mutex checkLock_;  // the master's thread feeds the check, this one ticks it
    bool linkCameUp_ = false;
};

}  // namespace orvo
