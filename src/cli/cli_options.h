#pragma once
// orvo-cli's options: one table, read into the headless run's options.

#include <string>
#include <vector>

#include "platform/arg_reader.h"
#include "session/headless_run.h"

namespace orvo::cli {

struct CliOptions {
    HeadlessOptions run;
    bool haveProtocol = false;
    std::string configDir;  // empty: config/ beside the program
    bool trace = false;     // the trace log to stderr
    std::string engineer;   // the record's engineer; empty: the settings' one
    // A conformance run in place of a master: the plan, the cases chosen
    // (empty: the plan's) and the report files.
    std::string conformancePlan;
    std::vector<std::string> conformanceCases;
    std::vector<std::string> reports;
};

platform::ArgTable CliTable(CliOptions& options);

// Every argument after the program name; the options that only go together
// are checked once all are read.
platform::ArgResult ReadCliOptions(const std::vector<std::string>& args, CliOptions& options,
                                   std::string& problem);

}  // namespace orvo::cli
