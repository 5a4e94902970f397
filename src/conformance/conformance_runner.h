#pragma once
// Runs the cases of one protocol against the device of the parameter file,
// in the order of the case table, each on a link of its own. Blocking: the
// window runs it on a worker thread, orvo-cli on its main thread. Stop may
// come from any thread; the case in progress ends at its next wait.

#include <atomic>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "conformance/conformance_case.h"
#include "conformance/conformance_plan.h"
#include "session/run_target.h"

namespace orvo::conformance {

// "IEC 60870-5-104", "IEC 60870-5-101 平衡式", "IEC 60870-5-101 非平衡式".
const char* ProtocolTitle(Protocol protocol);

struct RunSummary {
    Protocol protocol = Protocol::Iec104;
    std::string device;  // "127.0.0.1:2404", or the serial device
    // The link parameters the cases used, as key and value.
    std::vector<std::pair<std::string, std::string>> parameters;
    std::string started;  // "YYYY-MM-DD HH:MM:SS"
    int64_t durationMs = 0;
    std::vector<CaseResult> results;
    bool stopped = false;

    int Count(Verdict verdict) const;
    // Every case run passed or was not applicable.
    bool Passed() const;
};

class CConformanceRunner {
public:
    using CaseStarted = std::function<void(const CaseInfo& info, int index, int total)>;
    using CaseEnded = std::function<void(const CaseResult& result, int index, int total)>;

    CConformanceRunner(RunTarget target, ProtocolPlan plan);

    // Only these cases (ids of this protocol, in the table's order); false
    // with `error` naming an id that is none. Without: the plan's cases.
    bool SelectCases(const std::vector<std::string>& ids, std::string& error);
    // The cases that will run.
    std::vector<CaseInfo> Cases() const;

    RunSummary Run(const CaseStarted& started = {}, const CaseEnded& ended = {});
    void RequestStop() { stop_ = true; }

private:
    RunTarget target_;
    ProtocolPlan plan_;
    std::vector<size_t> selected_;  // indexes into the protocol's table
    std::atomic<bool> stop_{false};
};

}  // namespace orvo::conformance
