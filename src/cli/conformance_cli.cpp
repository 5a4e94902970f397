/*
 * Runs the cases of a conformance plan from the command line: the plan is read, the cases for the
 * protocol are picked, each verdict is printed as it comes and the reports are written from the
 * summary. Two atomics let a signal handler stop the run at any moment, including before the
 * runner exists.
 */
#include "cli/conformance_cli.h"

#include "conformance/conformance_runner.h"
#include "report/conformance_report.h"
#include "report/report_pdf.h"
#include "runtime/orvo_version.h"
#include "session/run_target.h"

namespace orvo::cli {

namespace {

// Points at a runner on RunConformanceCli's stack, so it must be null again before that function
// returns.
std::atomic<conformance::CConformanceRunner*> g_running{nullptr};
std::atomic<bool> g_stopAsked{false};

bool WantsPdf(const std::vector<std::string>& reports) {
    for (const std::string& path : reports) {
        // The size test comes first because size() - 4 would wrap round for a shorter path and
        // make substr throw.
        if (path.size() >= 4 &&
            (path.substr(path.size() - 4) == ".pdf" || path.substr(path.size() - 4) == ".PDF"))
            return true;
    }
    return false;
}

}  // namespace

void RequestConformanceStop() {
    // The flag is set before the pointer is read, while the run publishes the pointer before it
    // reads the flag. Whichever comes first, one side sees the other and the stop is not lost.
    g_stopAsked = true;
    if (conformance::CConformanceRunner* runner = g_running.load()) runner->RequestStop();
}

int RunConformanceCli(const CliOptions& options, std::ostream& out, std::ostream& err) {
    conformance::ConformancePlan plan;
    std::string error;
    if (!conformance::ReadPlanFile(options.conformancePlan, plan, error)) {
        err << "orvo-cli: " << error << "\n";
        return 2;
    }
    const Protocol protocol = options.run.protocol;
    const RunTarget target = ReadRunTarget(protocol);
    conformance::CConformanceRunner runner(
        target, protocol == Protocol::Iec104 ? plan.iec104 : plan.iec101);
    if (!options.conformanceCases.empty() && !runner.SelectCases(options.conformanceCases, error)) {
        err << "orvo-cli: " << error << "\n";
        return 2;
    }
    if (runner.Cases().empty()) {
        err << "orvo-cli: 测试计划中没有本规约的测试项\n";
        return 2;
    }
    // The application object the PDF needs, made before the run on this thread.
    if (WantsPdf(options.reports)) report::EnsureGuiApplication();

    g_running = &runner;
    if (g_stopAsked) runner.RequestStop();
    const conformance::RunSummary summary =
        runner.Run({}, [&out](const conformance::CaseResult& r, int, int) {
            out << "CASE " << r.info.id << " " << conformance::VerdictWord(r.verdict) << " "
                << r.info.title << std::endl;
        });
    g_running = nullptr;

    // A stopped run gives 1 even when the cases that did run passed.
    int status = summary.Passed() && !summary.stopped ? 0 : 1;
    for (const std::string& path : options.reports) {
        // A failed report does not end the loop, so the remaining ones are still written.
        if (!report::WriteConformanceReport(summary, kOrvoVersion, path, error)) {
            err << "orvo-cli: " << error << "\n";
            status = 1;
        }
    }
    return status;
}

}  // namespace orvo::cli
