#pragma once
// The 101 simulator's link keys from a parameter file, so that both ends of
// the demo agree (orvo's simulator and orvo-outstation --params).

#include <set>
#include <string>

#include "sim/iec101/iec101_outstation.h"

namespace orvo {

// The link keys of the master's object (link_addr, pub_addr, link_addr_len,
// cot_len, pub_addr_len) for those whose option is not in `given` (first
// names: "--link-addr", "--pub-addr", ...). The object is the balanced or
// unbalanced master's, as `options.balanced` says. False with a reason when
// the file does not parse.
bool ApplyIec101ParamFile(const std::string& path, const std::set<std::string>& given,
                          sim::Iec101SimOptions& options, std::string& error);

}  // namespace orvo
