/*
 * Turns the orvo-cli command line into a filled CliOptions. CliTable binds each option to a
 * callback that stores its value in the options object, and ReadCliOptions runs that table over
 * the arguments and then checks which options may stand together. A callback judges only its own
 * value, so the rules about combinations wait until everything has been read. The checks part
 * three modes: a conformance run, the reading of a capture and a live run; only the reading of a
 * capture may go without --protocol. The program's main builds the table again to print the help
 * text.
 */
#include "cli/cli_options.h"

#include <optional>

#include "report/check_record.h"
#include "report/conformance_report.h"
#include "runtime/protocol.h"

namespace orvo::cli {

using platform::ArgTable;
using platform::Flag;
using platform::Text;
using report::IsReportPath;

// The callbacks keep references into `o`, so the table must not outlive it. Building the table
// changes nothing in `o`; only running the callbacks does, and `o` may already hold some values
// when reading ends in an error.
ArgTable CliTable(CliOptions& o) {
    ArgTable table;
    table.title =
        "usage: orvo-cli --protocol 104|ph101|iec101 [--config DIR] [--seconds N] [--parse]\n"
        "                [--trace] [--do ACTION]... [--points-csv FILE] [--capture FILE]\n"
        "                [--point-list FILE [--check-report FILE]... [--engineer NAME]]\n"
        "       orvo-cli --read-capture FILE [--port N] [--protocol P] [--config DIR] [--parse]\n"
        "                [--points-csv FILE] [--point-list FILE [--check-report FILE]...]\n"
        "       orvo-cli --protocol P [--config DIR] --conformance PLAN [--cases ID,...]\n"
        "                --report FILE [--report FILE]...\n";
    table.helpColumn = 21;
    // The lambdas below that capture `run` by reference are bound to o.run itself, not to this
    // local name, so they stay valid after the function returns for as long as `o` lives.
    HeadlessOptions& run = o.run;
    table.options = {
        platform::Checked({"--protocol"}, "P", "104, ph101 or iec101",
                          [&o](const std::string& v) {
                              // An empty string returned from a callback means the value was
                              // accepted; any other text says what would have been. haveProtocol
                              // is set only after the word is recognised, because the value in
                              // run.protocol cannot show by itself whether the option was given.
                              const std::optional<Protocol> protocol = ProtocolFromOption(v);
                              if (!protocol) return std::string("104, ph101 or iec101");
                              o.haveProtocol = true;
                              o.run.protocol = *protocol;
                              return std::string();
                          }),
        Text(
            {"--config"}, "DIR", "configuration folder (default: config/ beside the program)",
            [&o](const std::string& v) { o.configDir = v; }, true),
        platform::Whole({"--seconds"}, "N", "bound of the whole run in seconds (default 10)",
                        {1, 86400L * 365}, [&run](long v) { run.seconds = static_cast<int>(v); }),
        Flag({"--parse"}, "real-time parsing on", [&run] { run.parse = true; }),
        Flag({"--trace"}, "trace log to stderr", [&o] { o.trace = true; }),
        platform::Grammar({"--do"}, "ACTION",
                          "run once the link is up, in order, each waiting for its\n"
                          "confirmation (10 s at most): gi, ci, clock, execute, cancel,\n"
                          "test, select:POINT:VALUE[:type=45|46|47][:qu=N][:time],\n"
                          "direct:POINT:VALUE[:type=45|46|47][:qu=N][:time],\n"
                          "setpoint:POINT:VALUE[:type=48|49|50|51][:ql=N][:select][:time],\n"
                          "read:ADDRESS, reset:QRP,\n"
                          "param:POINT:VALUE[:type=110|111|112][:qpm=N], activate:POINT[:qpa=N]",
                          [&run](const std::string& v) {
                              // Parsed into a local first, so an action that fails to parse never
                              // enters the list. Each --do appends, which keeps the actions in the
                              // order they are to be run.
                              HeadlessAction action;
                              std::string error;
                              if (!ParseHeadlessAction(v, action, error)) return error;
                              run.actions.push_back(action);
                              return std::string();
                          }),
        Text(
            {"--points-csv"}, "FILE",
            "the point tables as CSV (kind,point,value) at the end; not in\n"
            "the configuration folder",
            [&run](const std::string& v) { run.pointsCsv = v; }, true),
        Text(
            {"--point-list"}, "FILE",
            "the device's point list (.xlsx or .csv): the points seen,\n"
            "changed, never seen and not listed are printed at the end",
            [&run](const std::string& v) { run.pointList = v; }, true),
        platform::Checked({"--check-report"}, "FILE",
                          "the check's record at the end, repeatable: .xlsx, .pdf\n"
                          "or .csv by the extension (with --point-list)",
                          [&run](const std::string& v) {
                              // The extension is checked while the arguments are read, so a path
                              // of an unknown kind is refused before the run starts and not after
                              // it, when the record would be written.
                              if (!report::IsCheckRecordPath(v)) {
                                  return std::string("a file ending in .xlsx, .pdf or .csv");
                              }
                              run.checkReports.push_back(v);
                              return std::string();
                          }),
        Text(
            {"--engineer"}, "NAME",
            "the engineer named on the record (default: the one the\n"
            "window remembers)",
            [&o](const std::string& v) { o.engineer = v; }, true),
        Text(
            {"--capture"}, "FILE", "record every byte sent and read into a capture file (pcap)",
            [&run](const std::string& v) { run.capture = v; }, true),
        Text(
            {"--read-capture"}, "FILE",
            "decode a capture file (pcap or pcapng) as a run would, sending\n"
            "nothing; the protocol is told by the bytes unless --protocol says",
            [&run](const std::string& v) { run.readCapture = v; }, true),
        platform::Whole({"--port"}, "N",
                        "the device's TCP port in the capture (default 2404 and 2405)", {1, 65535},
                        [&run](long v) { run.capturePort = static_cast<uint16_t>(v); }),
        Text(
            {"--conformance"}, "PLAN",
            "run the conformance cases of the test plan (JSON) against\n"
            "the device of the parameter file",
            [&o](const std::string& v) { o.conformancePlan = v; }, true),
        platform::Checked({"--cases"}, "ID,...", "only these cases of the plan",
                          [&o](const std::string& v) {
                              // Splits at the commas: "a,b" gives "a" from start 0, then start
                              // becomes 2, no further comma is found and "b" ends the loop. A
                              // second --cases adds to the same list.
                              size_t start = 0;
                              // The bound is <= so that a trailing comma is noticed: for "a,"
                              // start becomes 2, the size of the text, substr gives an empty id
                              // and the value is refused. With < the loop would end there and
                              // accept it. An empty value is refused the same way.
                              while (start <= v.size()) {
                                  const size_t comma = v.find(',', start);
                                  const std::string id =
                                      v.substr(start, comma == std::string::npos ? std::string::npos
                                                                                 : comma - start);
                                  if (id.empty()) return std::string("case ids, comma-separated");
                                  o.conformanceCases.push_back(id);
                                  if (comma == std::string::npos) break;
                                  start = comma + 1;
                              }
                              return std::string();
                          }),
        platform::Checked({"--report"}, "FILE",
                          "write the conformance report: .html, .pdf or .xml (JUnit);\n"
                          "may be given more than once",
                          [&o](const std::string& v) {
                              // Refused here for the same reason as a check record: a long
                              // conformance run should not end with a report that has no known
                              // format.
                              if (!IsReportPath(v))
                                  return std::string("a .html, .pdf or .xml file");
                              o.reports.push_back(v);
                              return std::string();
                          }),
        platform::HelpOption({"--help", "-h"}),
    };
    table.footer =
        "SIGINT, SIGTERM, SIGHUP, SIGUSR1 and SIGPIPE (stdout closed) end the run as its time\n"
        "bound does (stop lines, link closed, tables written).\n"
        "exit status: 0 link up and every action confirmed, 1 otherwise, 2 bad arguments or\n"
        "configuration, 128+N stopped by signal N (130 SIGINT, 143 SIGTERM, 129 SIGHUP,\n"
        "138 SIGUSR1, 141 SIGPIPE)\n"
        "conformance: one line \"CASE <id> <PASS|FAIL|NA|INCONCLUSIVE> <title>\" per case as it\n"
        "ends; exit status 0 when every case run passed or was not applicable, 1 otherwise,\n"
        "2 for bad arguments or a broken plan\n";
    return table;
}

// The order of the checks matters: the conformance mode is settled first and returns on its own,
// then options that belong to it are refused elsewhere, and last the reading of a capture is told
// from a live run. The first broken rule sets `problem`, and the later ones are not looked at.
platform::ArgResult ReadCliOptions(const std::vector<std::string>& args, CliOptions& options,
                                   std::string& problem) {
    const platform::ArgResult result = platform::ReadArgs(CliTable(options), args, problem);
    // Help leaves here too, before the combination checks; otherwise a lone --help would be
    // answered with the demand for --protocol.
    if (result != platform::ArgResult::Ok) return result;
    HeadlessOptions& run = options.run;
    // The plan's path is what selects this mode. The protocol is required because it decides which
    // of the plan's two lists of cases is run.
    if (!options.conformancePlan.empty()) {
        if (!options.haveProtocol) {
            problem = "--protocol is required";
            return platform::ArgResult::Error;
        }
        if (options.reports.empty()) {
            problem = "--conformance needs at least one --report FILE";
            return platform::ArgResult::Error;
        }
        // These options belong to the headless run, which main does not start when a plan is
        // given, so they would have no effect.
        if (!run.actions.empty() || !run.readCapture.empty() || !run.capture.empty() ||
            !run.pointsCsv.empty() || !run.pointList.empty()) {
            problem =
                "--conformance runs alone: no --do, --capture, --read-capture, --points-csv or "
                "--point-list";
            return platform::ArgResult::Error;
        }
        // Returning here keeps the conformance mode away from the next check, which would refuse
        // the very --report it has just required.
        return platform::ArgResult::Ok;
    }
    // Reached only without a plan, so a case or report in the lists has nothing to belong to.
    if (!options.conformanceCases.empty() || !options.reports.empty()) {
        problem = "--cases and --report go with --conformance";
        return platform::ArgResult::Error;
    }
    // Tested before the two remaining modes part, so it holds for a live run and for a capture
    // read back alike.
    if (!run.checkReports.empty() && run.pointList.empty()) {
        problem = "--check-report goes with --point-list";
        return platform::ArgResult::Error;
    }
    if (!run.readCapture.empty()) {
        if (!run.capture.empty()) {
            problem = "--capture records a run, not a capture read back";
            return platform::ArgResult::Error;
        }
        // Tells the run whether run.protocol was chosen by the user or is to be told by the bytes
        // of the capture. Without this the value in run.protocol would look the same in both
        // cases.
        run.protocolGiven = options.haveProtocol;
    } else if (!options.haveProtocol) {
        problem = "--protocol is required";
        return platform::ArgResult::Error;
    } else if (run.capturePort != 0) {
        // The range of --port starts at 1, so 0 can stand for a port that was not given.
        problem = "--port goes with --read-capture";
        return platform::ArgResult::Error;
    }
    return platform::ArgResult::Ok;
}

}  // namespace orvo::cli
