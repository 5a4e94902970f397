#pragma once
// orvo-cli --conformance: the plan read, the cases run against the device of
// the parameter file with a CASE line each as it ends, the reports written.

#include <atomic>
#include <ostream>

#include "cli/cli_options.h"

namespace orvo::cli {

// 0 when every case run passed or was not applicable, 1 otherwise, 2 for a
// broken plan, an unknown case or a report that cannot be written... before
// the run (a report that cannot be written after it is 1). Problems go to `err`.
int RunConformanceCli(const CliOptions& options, std::ostream& out, std::ostream& err);

// Ends a run in progress at its next wait (signal handlers; async-signal-safe).
void RequestConformanceStop();

}  // namespace orvo::cli
