#pragma once
// The two IEC 101 masters as the test control creates them.

#include <json/value.h>

#include <string>

#include "runtime/master_factory.h"

namespace orvo {

// The balanced master from the `ph101_master` object of `root`, or the
// unbalanced one from `iec101_master`; defaults for what is missing. Not started.
CreatedMaster CreatePh101SlotMaster(const Json::Value& root, const std::shared_ptr<CRunSink>& sink);
CreatedMaster CreateIec101SlotMaster(const Json::Value& root,
                                     const std::shared_ptr<CRunSink>& sink);

}  // namespace orvo
