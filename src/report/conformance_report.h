#pragma once
// A conformance run as a report document: the device and its parameters,
// date, duration and version, the verdict table with its counts, then each
// case with its rule, observation and frames, and the signature block.

#include <string>

#include "conformance/conformance_runner.h"
#include "report/report_document.h"

namespace orvo::report {

Document ConformanceDocument(const conformance::RunSummary& summary, const std::string& version);

// Writes the run to `path` as its extension says: .html, .pdf or .xml
// (JUnit). False with `error` for another extension or a file that cannot be
// written. A PDF needs the application object (EnsureGuiApplication).
bool WriteConformanceReport(const conformance::RunSummary& summary, const std::string& version,
                            const std::string& path, std::string& error);
// Whether the extension of `path` is one of those.
bool IsReportPath(const std::string& path);

}  // namespace orvo::report
