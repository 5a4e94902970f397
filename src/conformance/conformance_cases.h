#pragma once
// The cases of each protocol, in the order they run, and the context a case
// gets: the link's parameters, the plan, and a place for its outcome.

#include <functional>
#include <span>
#include <string>

#include "conformance/conformance_case.h"
#include "conformance/conformance_plan.h"
#include "session/run_target.h"

namespace orvo::conformance {

struct CaseContext {
    const RunTarget& target;
    const ProtocolPlan& plan;
    // Set by another thread to end the run: a case in progress ends at its next wait.
    const std::function<bool()>& stopRequested;
    // Run-wide: octets from the device that made no valid frame, for the last case.
    size_t& invalidOctets;
};

struct CaseOutcome {
    Verdict verdict = Verdict::Inconclusive;
    std::string observation;
    std::vector<std::string> frames;

    void Set(Verdict v, std::string text) {
        verdict = v;
        observation = std::move(text);
    }
};

using CaseFunction = void (*)(CaseContext&, CaseOutcome&);

struct CaseDefinition {
    CaseInfo info;
    CaseFunction run;
};

std::span<const CaseDefinition> Iec104CaseTable();
std::span<const CaseDefinition> Iec101CaseTable();
// The table of a protocol: 104, or 101 for both 101 modes.
std::span<const CaseDefinition> CaseTableOf(Protocol protocol);
// Whether `id` is a case of either table.
bool IsKnownCase(const std::string& id);

}  // namespace orvo::conformance
