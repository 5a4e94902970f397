// The simulator as the proof of the conformance runner: with the default
// options of orvo-outstation every case passes or is not applicable, and
// with each fault option exactly the cases that fault concerns do not pass.

#include <gtest/gtest.h>

#include <cctype>
#include <map>
#include <string>
#include <tuple>
#include <vector>

#include "cli/outstation_options.h"
#include "conformance/conformance_cases.h"
#include "conformance/conformance_runner.h"

namespace orvo::cli {
namespace {

using conformance::Verdict;

struct FaultRow {
    std::vector<std::string> options;
    // Every case not named here must pass or be not applicable by the plan.
    std::map<std::string, Verdict> notPassing;
    // A silent station: the map is made from the case table (SilentOutcome).
    bool silent = false;
    // The link's t1 in seconds: how long each case waits for an answer.
    int t1 = 3;
    // Cases left out of the plan for this row.
    std::vector<std::string> skip = {};
};

// What a silent station gives: STARTDT unconfirmed, every case that needs a
// started link inconclusive; the plan's not-applicable cases and the line
// check (nothing invalid was sent) unchanged.
std::map<std::string, Verdict> SilentOutcome() {
    std::map<std::string, Verdict> out;
    for (const conformance::CaseDefinition& c : conformance::Iec104CaseTable()) {
        const std::string& id = c.info.id;
        if (id == "T104-22" || id == "T104-30" || id == "T104-31") continue;
        out[id] = Verdict::Inconclusive;
    }
    out["T104-01"] = Verdict::Fail;
    return out;
}

const FaultRow kFaults104[] = {
    {{}, {}},
    {{"--silent"}, {}, true, 1},
    // No fault: a station busy with spontaneous data keeps every rule, and
    // its data must not be taken for an answer or keep its line from
    // falling quiet for t3. Its t1 is longer than its t3: its own I-frames,
    // left unacknowledged while the runner keeps quiet, must not close the
    // connection before t3 has run out.
    {{"--rate", "20", "--with-time", "--t1", "3"}, {}},
    // Every request is answered with an I-frame, which carries the
    // acknowledgement: a station without S-frames is still within w and t2.
    {{"--no-ack"}, {}},
    // Pieces go out one per turn of the station: the 32768 round trips of the
    // wrap case would take minutes, so it is left out here.
    {{"--split", "7"}, {}, false, 3, {"T104-11"}},
    {{"--garbage-every", "1"}, {{"T104-31", Verdict::Fail}}},
    {{"--refuse", "45"},
     {{"T104-16", Verdict::Fail},
      {"T104-17", Verdict::Fail},
      {"T104-21", Verdict::Inconclusive},
      {"T104-23", Verdict::Fail}}},
    // An interrogation refused as an unknown type: the device lacks it.
    {{"--refuse", "100:44"}, {{"T104-13", Verdict::NotApplicable}, {"T104-25", Verdict::Fail}}},
    {{"--no-end-of-init"}, {{"T104-12", Verdict::Fail}}},
    {{"--unknown-type-cause", "45"}, {{"T104-24", Verdict::Fail}}},
    {{"--no-termination"},
     {{"T104-13", Verdict::Fail},
      {"T104-14", Verdict::Fail},
      {"T104-16", Verdict::Fail},
      {"T104-17", Verdict::Fail},
      {"T104-18", Verdict::Fail}}},
    {{"--lenient-link"},
     {{"T104-08", Verdict::Fail}, {"T104-09", Verdict::Fail}, {"T104-10", Verdict::Fail}}},
    {{"--k", "0"}, {{"T104-06", Verdict::Fail}}},
    {{"--t1", "0"}, {{"T104-07", Verdict::Fail}}},
    {{"--t3", "0"}, {{"T104-04", Verdict::Fail}}},
    {{"--any-common-address"}, {{"T104-26", Verdict::Fail}}},
    {{"--any-command-address"}, {{"T104-23", Verdict::Fail}}},
};

std::string Joined(const std::vector<std::string>& words) {
    std::string text;
    for (const std::string& w : words) text += (text.empty() ? "" : " ") + w;
    return text.empty() ? "(default)" : text;
}

conformance::ProtocolPlan ShippedPlan() {
    conformance::ConformancePlan plan;
    std::string error;
    EXPECT_TRUE(conformance::ReadPlanFile(std::string(ORVO_SOURCE_DIR) + "/config/conformance.json",
                                          plan, error))
        << error;
    // Short watches keep the table quick; the verdicts do not depend on them.
    plan.iec104.quietMs = 300;
    return plan.iec104;
}

class ConformanceFaults104Test : public ::testing::TestWithParam<FaultRow> {};

TEST_P(ConformanceFaults104Test, ExactlyTheCasesTheFaultConcernsDoNotPass) {
    FaultRow row = GetParam();
    if (row.silent) row.notPassing = SilentOutcome();
    std::vector<std::string> args{"--protocol", "104", "--listen", "127.0.0.1:0",
                                  "--t1",       "2",   "--t3",     "2"};
    args.insert(args.end(), row.options.begin(), row.options.end());
    Iec104SimOptions options;
    std::string problem;
    ASSERT_EQ(ReadIec104SimOptions(args, options, problem), platform::ArgResult::Ok) << problem;
    sim::CIec104Outstation station(options.config);
    ASSERT_TRUE(station.Start(&problem)) << problem;

    RunTarget target;
    target.protocol = Protocol::Iec104;
    Iec104Params params;
    params.remoteAddr = "127.0.0.1";
    params.remotePort = station.Port();
    params.t1 = row.t1;
    params.t3 = 2;
    target.iec104 = params;
    conformance::ProtocolPlan plan = ShippedPlan();
    for (const std::string& id : row.skip) plan.cases[id] = false;
    conformance::CConformanceRunner runner(target, plan);
    const conformance::RunSummary summary = runner.Run();

    ASSERT_EQ(summary.results.size(), conformance::Iec104CaseTable().size() - row.skip.size());
    for (const conformance::CaseResult& r : summary.results) {
        auto expected = row.notPassing.find(r.info.id);
        const bool planNa = r.info.id == "T104-22" || r.info.id == "T104-30";
        const Verdict want = expected != row.notPassing.end() ? expected->second
                             : planNa                         ? Verdict::NotApplicable
                                                              : Verdict::Pass;
        EXPECT_EQ(conformance::VerdictWord(r.verdict), std::string(conformance::VerdictWord(want)))
            << Joined(row.options) << ": " << r.info.id << " " << r.info.title << ": "
            << r.observation;
    }
    bool anyFailing = false;
    for (const auto& [id, verdict] : row.notPassing)
        anyFailing = anyFailing || verdict == Verdict::Fail || verdict == Verdict::Inconclusive;
    EXPECT_EQ(summary.Passed(), !anyFailing);
}

INSTANTIATE_TEST_SUITE_P(Faults, ConformanceFaults104Test, ::testing::ValuesIn(kFaults104),
                         [](const ::testing::TestParamInfo<FaultRow>& info) {
                             std::string name = "Row" + std::to_string(info.index);
                             for (const std::string& o : info.param.options) {
                                 for (char c : o)
                                     if (std::isalnum(static_cast<unsigned char>(c))) name += c;
                             }
                             return name;
                         });

// ---- IEC 101, balanced and unbalanced ----

struct Mode101 {
    const char* protocol;  // --protocol of orvo-outstation
    Protocol master;
};

// The cases the plan or the mode makes not applicable.
bool NotApplicable101(const std::string& id, Protocol mode) {
    return id == "T101-17" || (id == "T101-04" && mode == Protocol::Iec101Balanced);
}

// A station that answers nothing, or only with broken checksums: the link
// requests fail, every case that needs the link is inconclusive.
std::map<std::string, Verdict> Unanswered101(Protocol mode, bool garbled) {
    std::map<std::string, Verdict> out;
    for (const conformance::CaseDefinition& c : conformance::Iec101CaseTable()) {
        const std::string& id = c.info.id;
        if (NotApplicable101(id, mode) || id == "T101-25") continue;
        out[id] = Verdict::Inconclusive;
    }
    out["T101-01"] = Verdict::Fail;
    out["T101-02"] = Verdict::Fail;
    if (garbled) out["T101-25"] = Verdict::Fail;
    return out;
}

struct FaultRow101 {
    std::vector<std::string> options;
    std::map<std::string, Verdict> notPassing;
    enum { Listed, Silent, Garbled } kind = Listed;
};

const FaultRow101 kFaults101[] = {
    {{}, {}},
    {{"--silent"}, {}, FaultRow101::Silent},
    {{"--bad-checksums"}, {}, FaultRow101::Garbled},
    {{"--split", "3"}, {}},
    {{"--garbage-every", "1"}, {{"T101-25", Verdict::Fail}}},
    {{"--refuse", "45"},
     {{"T101-11", Verdict::Fail},
      {"T101-12", Verdict::Fail},
      {"T101-16", Verdict::Inconclusive},
      {"T101-18", Verdict::Fail}}},
    {{"--no-end-of-init"}, {{"T101-07", Verdict::Fail}}},
    {{"--unknown-type-cause", "45"}, {{"T101-19", Verdict::Fail}}},
    // The older option: no termination after an executed command.
    {{"--no-termination"},
     {{"T101-11", Verdict::Fail}, {"T101-12", Verdict::Fail}, {"T101-13", Verdict::Fail}}},
    {{"--any-common-address"}, {{"T101-21", Verdict::Fail}}},
    {{"--any-command-address"}, {{"T101-18", Verdict::Fail}}},
};

class ConformanceFaults101Test : public ::testing::TestWithParam<std::tuple<Mode101, FaultRow101>> {
};

TEST_P(ConformanceFaults101Test, ExactlyTheCasesTheFaultConcernsDoNotPass) {
    const auto& [mode, row] = GetParam();
    std::map<std::string, Verdict> notPassing = row.notPassing;
    if (row.kind != FaultRow101::Listed)
        notPassing = Unanswered101(mode.master, row.kind == FaultRow101::Garbled);
    std::vector<std::string> args{"--protocol", mode.protocol};
    args.insert(args.end(), row.options.begin(), row.options.end());
    sim::Iec101SimOptions options;
    std::string problem;
    ASSERT_EQ(ReadIec101SimOptions(args, options, problem), platform::ArgResult::Ok) << problem;
    sim::CIec101Outstation station(options);
    ASSERT_TRUE(station.Open(problem)) << problem;
    ASSERT_TRUE(station.Start());

    RunTarget target;
    target.protocol = mode.master;
    Iec101Params params;
    params.device = station.DevicePath();
    target.iec101 = params;
    conformance::ConformancePlan plan;
    ASSERT_TRUE(conformance::ReadPlanFile(std::string(ORVO_SOURCE_DIR) + "/config/conformance.json",
                                          plan, problem))
        << problem;
    plan.iec101.quietMs = 300;
    conformance::CConformanceRunner runner(target, plan.iec101);
    const conformance::RunSummary summary = runner.Run();
    station.Stop();

    ASSERT_EQ(summary.results.size(), conformance::Iec101CaseTable().size());
    for (const conformance::CaseResult& r : summary.results) {
        auto expected = notPassing.find(r.info.id);
        const Verdict want = expected != notPassing.end()               ? expected->second
                             : NotApplicable101(r.info.id, mode.master) ? Verdict::NotApplicable
                                                                        : Verdict::Pass;
        EXPECT_EQ(conformance::VerdictWord(r.verdict), std::string(conformance::VerdictWord(want)))
            << mode.protocol << " " << Joined(row.options) << ": " << r.info.id << " "
            << r.info.title << ": " << r.observation;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Faults, ConformanceFaults101Test,
    ::testing::Combine(::testing::Values(Mode101{"ph101", Protocol::Iec101Balanced},
                                         Mode101{"iec101", Protocol::Iec101Unbalanced}),
                       ::testing::ValuesIn(kFaults101)),
    [](const ::testing::TestParamInfo<std::tuple<Mode101, FaultRow101>>& info) {
        std::string name =
            std::string(std::get<0>(info.param).protocol) + "Row" + std::to_string(info.index);
        for (const std::string& o : std::get<1>(info.param).options) {
            for (char c : o)
                if (std::isalnum(static_cast<unsigned char>(c))) name += c;
        }
        return name;
    });

}  // namespace
}  // namespace orvo::cli
