#pragma once
// A conformance run as JUnit XML, for CI systems: one test suite, one test
// case per conformance case; 不通过 a failure, 无结论 an error, 不适用 skipped.
// The observation is the message, the frames the case's output.

#include <string>

#include "conformance/conformance_runner.h"

namespace orvo::conformance {

std::string JUnitXml(const RunSummary& summary, const std::string& version);

}  // namespace orvo::conformance
