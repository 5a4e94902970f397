/*
 * Fills a 101 simulator's link settings from the master's own object in a parameter file, chosen
 * by balanced or unbalanced mode, so options.balanced must be set before the call. A setting given
 * on the command line is left as it is, and an unreadable file returns before any setting is
 * changed.
 */
#include "session/outstation_params.h"

#include <json/value.h>

#include "config/param_file.h"
#include "runtime/json_params.h"
#include "runtime/protocol.h"

namespace orvo {

bool ApplyIec101ParamFile(const std::string& path, const std::set<std::string>& given,
                          sim::Iec101SimOptions& options, std::string& error) {
    Json::Value root;
    if (path.empty() || !ReadParamObject(root, path)) {
        error = "cannot read parameter file " + path;
        return false;
    }
    const Json::Value& object =
        root[DataKey(options.balanced ? Protocol::Iec101Balanced : Protocol::Iec101Unbalanced)];
    // Field lengths of 1 and 2 pass; any other number, such as 0 or 3, becomes 2.
    auto length = [](int32_t v) { return v == 1 || v == 2 ? v : 2; };
    if (!given.count("--link-addr")) options.linkAddr = ReadIntParam(object, "link_addr", 1);
    if (!given.count("--pub-addr")) options.pubAddr = ReadIntParam(object, "pub_addr", 1);
    if (!given.count("--link-addr-len"))
        options.format.linkAddrLen = length(ReadIntParam(object, "link_addr_len", 2));
    if (!given.count("--cot-len"))
        options.format.cotLen = length(ReadIntParam(object, "cot_len", 2));
    if (!given.count("--pub-addr-len"))
        options.format.pubAddrLen = length(ReadIntParam(object, "pub_addr_len", 2));
    return true;
}

}  // namespace orvo
