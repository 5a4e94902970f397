#pragma once
// A test run without windows, for scripts and automated commissioning checks
// (orvo-cli): starts one master through the test control, prints every
// output-pane and message-view line, runs a list of operator actions in order
// once the link is up, each waiting for its confirmation, and keeps the point
// tables for a CSV export at the end.

#include <cstdint>
#include <map>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "platform/window.h"
#include "runtime/link_stats.h"
#include "runtime/protocol.h"

namespace orvo {

enum class HeadlessActionKind {
    Interrogation,
    CounterInterrogation,
    ClockSync,
    Select,
    Execute,
    Cancel,
    Setpoint
};

struct HeadlessAction {
    HeadlessActionKind kind = HeadlessActionKind::Interrogation;
    int32_t point = 0;  // point number; the master's base is added when it runs
    double value = 0;
    std::string text;  // as given on the command line
};

// "gi", "ci", "clock", "select:POINT:VALUE", "execute", "cancel",
// "setpoint:POINT:VALUE". False with a reason when the text is none of these.
bool ParseHeadlessAction(const std::string& text, HeadlessAction& action, std::string& error);

struct HeadlessOptions {
    Protocol protocol = Protocol::Iec104;
    int seconds = 10;
    bool parse = false;
    std::vector<HeadlessAction> actions;
    std::string pointsCsv;  // empty: no export
    uint32_t actionTimeoutMs = 10000;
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

    // The points table may go to `path`: not into the configuration folder,
    // and the file can be created (or written) now. False with the reason.
    static bool CheckPointsCsvPath(const std::string& path, std::string& reason);

    CHeadlessRun(HeadlessOptions options, std::ostream& out);

    // Runs to the end and returns the exit status; `reason` says why it is not 0.
    int Run(std::string& reason);

    // (kind, point) -> the latest update, as the data pane would show it.
    using PointTable = std::map<std::pair<int32_t, int32_t>, PointUpdate>;
    const PointTable& Points() const { return points_; }
    bool LinkCameUp() const { return linkCameUp_; }

    // "OUT|MSG <colour> <text>" lines; a text of several lines gives one
    // prefixed line each.
    static void PrintLine(std::ostream& out, const char* prefix, int32_t colour,
                          const std::string& text);
    static const char* ColourName(int32_t colour);
    // kind,point,value,quality,cause,time: the first three as they always
    // were, then the quality flags, the cause and the device's time tag.
    static bool WritePointsCsv(const std::string& path, const PointTable& points);
    // "STAT name value" lines of a run's link statistics, printed at its end.
    static void PrintStats(std::ostream& out, const LinkStatsSnapshot& stats, uint64_t elapsedMs);

private:
    HeadlessOptions options_;
    std::ostream& out_;
    PointTable points_;
    bool linkCameUp_ = false;
};

}  // namespace orvo
