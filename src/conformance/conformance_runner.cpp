/*
 * Turns the plan, or an explicit list of ids, into ascending indexes into the protocol's case
 * table, then runs those cases one after another. Each case function fills a fresh outcome, which
 * becomes a result in the summary and is then shown to the caller's callback. The indexes mean
 * something only against the table of target_.protocol, which is looked up again wherever they are
 * used. The stop flag is atomic because another thread may set it during Run; the selection has no
 * such protection, so SelectCases must not overlap with Run.
 */
#include "conformance/conformance_runner.h"

#include <cstdio>

#include "conformance/conformance_cases.h"
#include "conformance/probe_104.h"
#include "platform/local_time.h"

namespace orvo::conformance {

namespace {

// The 104 parameters win when both sets are present; with neither, the list stays empty.
std::vector<std::pair<std::string, std::string>> ParametersOf(const RunTarget& target) {
    std::vector<std::pair<std::string, std::string>> out;
    auto add = [&out](const char* key, long value) {
        out.emplace_back(key, std::to_string(value));
    };
    if (target.iec104) {
        const Iec104Params& p = *target.iec104;
        add("公共地址", p.pubAddr);
        add("t0 (s)", p.t0);
        add("t1 (s)", p.t1);
        add("t2 (s)", p.t2Ack);
        add("t3 (s)", p.t3);
        add("k", p.k);
        add("w", p.w);
        out.emplace_back("TLS", p.tlsEnabled ? "是" : "否");
    } else if (target.iec101) {
        const Iec101Params& p = *target.iec101;
        add("链路地址", p.linkAddr);
        add("链路地址长度", p.linkAddrLen);
        add("公共地址", p.pubAddr);
        add("公共地址长度", p.pubAddrLen);
        add("传送原因长度", p.cotLen);
        add("波特率", p.baudRate);
    }
    return out;
}

}  // namespace

const char* ProtocolTitle(Protocol protocol) {
    switch (protocol) {
        case Protocol::Iec104:
            return "IEC 60870-5-104";
        case Protocol::Iec101Balanced:
            return "IEC 60870-5-101 平衡式";
        case Protocol::Iec101Unbalanced:
            // Leaves the switch for the final return, which also gives any value outside the
            // enumerators a title.
            break;
    }
    return "IEC 60870-5-101 非平衡式";
}

int RunSummary::Count(Verdict verdict) const {
    int n = 0;
    for (const CaseResult& r : results) n += r.verdict == verdict;
    return n;
}

// An empty result list passes too, and stopped is not consulted, so a caller that needs a complete
// run must look at that flag as well.
bool RunSummary::Passed() const {
    return Count(Verdict::Fail) == 0 && Count(Verdict::Inconclusive) == 0;
}

CConformanceRunner::CConformanceRunner(RunTarget target, ProtocolPlan plan)
    : target_(std::move(target)), plan_(std::move(plan)) {
    const std::span<const CaseDefinition> table = CaseTableOf(target_.protocol);
    for (size_t i = 0; i < table.size(); ++i) {
        if (plan_.Runs(table[i].info.id)) selected_.push_back(i);
    }
}

// Marks the wanted cases first and rebuilds selected_ only when every id was found, so a failed
// call keeps the former selection. The marks also absorb duplicates and restore table order: ids
// of the cases at 2, 0 and 2 give {0, 2}.
bool CConformanceRunner::SelectCases(const std::vector<std::string>& ids, std::string& error) {
    const std::span<const CaseDefinition> table = CaseTableOf(target_.protocol);
    std::vector<bool> wanted(table.size(), false);
    for (const std::string& id : ids) {
        bool found = false;
        for (size_t i = 0; i < table.size(); ++i) {
            if (table[i].info.id == id) wanted[i] = found = true;
        }
        if (!found) {
            error = "未知的测试项 " + id + "（本规约没有此项）";
            return false;
        }
    }
    selected_.clear();
    for (size_t i = 0; i < table.size(); ++i) {
        if (wanted[i]) selected_.push_back(i);
    }
    return true;
}

std::vector<CaseInfo> CConformanceRunner::Cases() const {
    const std::span<const CaseDefinition> table = CaseTableOf(target_.protocol);
    std::vector<CaseInfo> out;
    for (size_t i : selected_) out.push_back(table[i].info);
    return out;
}

RunSummary CConformanceRunner::Run(const CaseStarted& started, const CaseEnded& ended) {
    RunSummary summary;
    summary.protocol = target_.protocol;
    summary.device = target_.Where();
    summary.parameters = ParametersOf(target_);
    // YYYY-MM-DD HH:MM:SS is 19 characters long; anything after the seconds is cut off.
    summary.started = platform::FormatDateTime(platform::LocalTime()).substr(0, 19);
    const int64_t begin = NowMs();
    const std::span<const CaseDefinition> table = CaseTableOf(target_.protocol);
    const std::function<bool()> stopRequested = [this] { return stop_.load(); };
    size_t invalidOctets = 0;
    const int total = static_cast<int>(selected_.size());
    for (int n = 0; n < total; ++n) {
        // Nothing clears stop_, so a Run begun after RequestStop leaves here at once, without
        // results.
        if (stop_) {
            summary.stopped = true;
            break;
        }
        const CaseDefinition& definition = table[selected_[static_cast<size_t>(n)]];
        if (started) started(definition.info, n, total);
        CaseContext context{target_, plan_, stopRequested, invalidOctets};
        CaseOutcome outcome;
        // Taken after the started callback, so time spent there counts towards the run's duration
        // but not the case's.
        const int64_t caseBegin = NowMs();
        definition.run(context, outcome);
        CaseResult result;
        result.info = definition.info;
        result.verdict = outcome.verdict;
        result.observation = outcome.observation;
        if (stop_ && result.observation.empty()) result.observation = "测试被停止";
        result.frames = std::move(outcome.frames);
        result.durationMs = NowMs() - caseBegin;
        summary.results.push_back(result);
        // The reference points into a vector that may reallocate at the next push, so a callback
        // that keeps the result must copy it.
        if (ended) ended(summary.results.back(), n, total);
    }
    summary.durationMs = NowMs() - begin;
    return summary;
}

std::span<const CaseDefinition> CaseTableOf(Protocol protocol) {
    return protocol == Protocol::Iec104 ? Iec104CaseTable() : Iec101CaseTable();
}

bool IsKnownCase(const std::string& id) {
    for (const auto& table : {Iec104CaseTable(), Iec101CaseTable()}) {
        for (const CaseDefinition& d : table) {
            if (d.info.id == id) return true;
        }
    }
    return false;
}

}  // namespace orvo::conformance
