/*
 * Builds an IEC 101 master, not yet started, for either link mode from its own object in the
 * parameter JSON. Both entry points run the same template, which reads the values, checks them,
 * and creates the thread only when none is refused. Complaints go to the sink as red lines, and
 * the keys concerned go back in the result.
 */
#include "iec101/iec101_master_factory.h"

#include <vector>

#include "iec101/iec101_thread.h"
#include "iec101/ph101_thread.h"
#include "runtime/protocol.h"
#include "runtime/records.h"

namespace orvo {
namespace {

// A root that is not an object, or lacks the key, gives null, which reads as all defaults. The
// null is static because a reference to it is returned.
const Json::Value& ProtocolObject(const Json::Value& root, const char* key) {
    static const Json::Value kNull;
    return root.isObject() && root.isMember(key) ? root[key] : kNull;
}

// Reads and checks the protocol's object; a master only when every value is usable.
template <typename Master>
CreatedMaster Create(const Json::Value& object, bool balanced,
                     const std::shared_ptr<CRunSink>& sink) {
    CreatedMaster created;
    Iec101Params params = ReadIec101ParamsAsGiven(
        object, balanced,
        [&sink](const std::string& line) { sink->PostOutputText(line, COLOR_RED); },
        &created.wrongTypeKeys);
    ParamProblems problems = CheckIec101Params(params);
    if (!problems.empty()) {
        for (const std::string& line : problems.lines) sink->PostOutputText(line, COLOR_RED);
        created.refusedKeys = problems.keys;
        return created;
    }
    if (params.device.empty() && !HasParam(object, "port"))
        created.defaultDeviceKeys.push_back("device/port");

    auto thread = std::make_unique<Master>();
    thread->SetParams(params);
    thread->SetSink(sink);
    // Taken before the move empties `thread`; the pointer and the callback are good only while the
    // thread object lives.
    CIec101ThreadBase* raw = thread.get();
    created.master = raw;
    created.counterInterrogation = [raw] { raw->CounterInterrogation(); };
    created.thread = std::move(thread);
    return created;
}

}  // namespace

CreatedMaster CreatePh101SlotMaster(const Json::Value& root,
                                    const std::shared_ptr<CRunSink>& sink) {
    return Create<CPh101Thread>(ProtocolObject(root, DataKey(Protocol::Iec101Balanced)), true,
                                sink);
}

CreatedMaster CreateIec101SlotMaster(const Json::Value& root,
                                     const std::shared_ptr<CRunSink>& sink) {
    return Create<CIec101Thread>(ProtocolObject(root, DataKey(Protocol::Iec101Unbalanced)), false,
                                 sink);
}

}  // namespace orvo
