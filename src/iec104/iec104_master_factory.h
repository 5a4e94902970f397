#pragma once
// The IEC 104 master as the test control creates it.

#include <json/value.h>

#include "runtime/master_factory.h"

namespace orvo {

// Reads the `iec104_master` object of `root` (defaults for what is missing;
// a red output line for each key of the wrong type) and creates the master,
// not yet running.
CreatedMaster CreateIec104Master(const Json::Value& root, const std::shared_ptr<CRunSink>& sink);

}  // namespace orvo
