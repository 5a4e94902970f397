// orvo-cli: one master, headless, for scripts and automated commissioning
// checks. Every output-pane line goes to stdout as "OUT <colour> <text>" and
// every message-view line as "MSG <colour> <text>", in posting order.

#include <signal.h>

#include <cerrno>
#include <cstdio>
#include <iostream>
#include <string>
#include <vector>

#include "cli/cli_options.h"
#include "cli/conformance_cli.h"
#include "platform/debug_output.h"
#include "report/check_record.h"
#include "report/report_pdf.h"
#include "runtime/config_mgr.h"

namespace {

void OnStopSignal(int signalNumber) {
    const int savedErrno = errno;  // the interrupted code may be about to read it
    orvo::CHeadlessRun::RequestStop(signalNumber);
    orvo::cli::RequestConformanceStop();
    errno = savedErrno;
}

// The run ends at the next loop turn, as at its time bound.
void InstallStopSignals() {
    struct sigaction action {};
    action.sa_handler = OnStopSignal;
    sigemptyset(&action.sa_mask);
    // SIGPIPE: the reader of stdout went away (`orvo-cli ... | head`); the run
    // still ends in order and writes its tables.
    for (int signalNumber : {SIGINT, SIGTERM, SIGHUP, SIGUSR1, SIGPIPE})
        sigaction(signalNumber, &action, nullptr);
}

}  // namespace

int main(int argc, char** argv) {
    orvo::cli::CliOptions cli;
    std::string problem;
    switch (
        orvo::cli::ReadCliOptions(std::vector<std::string>(argv + 1, argv + argc), cli, problem)) {
        case orvo::platform::ArgResult::Ok:
            break;
        case orvo::platform::ArgResult::Help:
            std::fputs(orvo::platform::HelpText(orvo::cli::CliTable(cli)).c_str(), stdout);
            return 0;
        case orvo::platform::ArgResult::Error:
            std::fputs(orvo::platform::ErrorLine("orvo-cli", problem).c_str(), stderr);
            return orvo::CHeadlessRun::kExitBadUsage;
    }
    if (cli.trace) orvo::platform::DebugOutput::EnableStderr();
    if (!cli.configDir.empty()) orvo::CConfigMgr::Instance().SetConfigDir(cli.configDir);
    const orvo::HeadlessOptions& options = cli.run;

    // A PDF record is printed through Qt: its application object first, on
    // this thread (the offscreen platform without a display).
    for (const std::string& report : options.checkReports) {
        if (orvo::report::IsPdfPath(report)) orvo::report::EnsureGuiApplication();
    }
    InstallStopSignals();
    std::ios::sync_with_stdio(false);
    if (!cli.conformancePlan.empty())
        return orvo::cli::RunConformanceCli(cli, std::cout, std::cerr);
    orvo::CHeadlessRun run(options, std::cout);
    std::string reason;
    int status = run.Run(reason);
    if (const orvo::CPointCheck* check = run.Check()) {
        orvo::report::CheckRecordInfo info =
            orvo::report::RecordInfoOf(options.protocol, options.pointList);
        if (!cli.engineer.empty()) info.engineer = cli.engineer;
        for (const std::string& report : options.checkReports) {
            std::string error;
            if (orvo::report::WriteCheckRecord(*check, info, report, error)) continue;
            std::fprintf(stderr, "orvo-cli: cannot write --check-report %s\n", error.c_str());
            if (status == 0) {
                status = 1;
                reason = "cannot write " + report;
            }
        }
    }
    std::cout.flush();
    if (status != 0) std::fprintf(stderr, "orvo-cli: %s\n", reason.c_str());
    return status;
}
