#include "iec101/iec101_master_factory.h"

#include <vector>

#include "iec101/iec101_thread.h"
#include "iec101/ph101_thread.h"
#include "runtime/protocol.h"
#include "runtime/records.h"
#include "runtime/wnd_info.h"

namespace orvo {
namespace {

const Json::Value& ProtocolObject(const Json::Value& root, const char* key) {
    static const Json::Value kNull;
    return root.isObject() && root.isMember(key) ? root[key] : kNull;
}

// Reads and checks the protocol's object; a master only when every value is usable.
template <typename Master>
CreatedMaster Create(const Json::Value& object, bool balanced) {
    CreatedMaster created;
    Iec101Params params = ReadIec101ParamsAsGiven(
        object, balanced,
        [](const std::string& line) { CWndInfo::PostOutputText(line, COLOR_RED); },
        &created.wrongTypeKeys);
    ParamProblems problems = CheckIec101Params(params);
    if (!problems.empty()) {
        for (const std::string& line : problems.lines) CWndInfo::PostOutputText(line, COLOR_RED);
        created.refusedKeys = problems.keys;
        return created;
    }
    if (params.device.empty() && !HasParam(object, "port"))
        created.defaultDeviceKeys.push_back("device/port");

    auto thread = std::make_unique<Master>();
    thread->SetParams(params);
    CIec101ThreadBase* raw = thread.get();
    created.master = raw;
    // The link state belongs to the master thread: read it under the command lock.
    created.linkUp = [raw] {
        CThread::CommandLock lock(*raw);
        return raw->LinkState().linkUp;
    };
    created.counterInterrogation = [raw] {
        CThread::CommandLock lock(*raw);
        if (raw->LinkState().linkUp) raw->SendCounterInterrogation();
    };
    created.linkProblem = [raw] {
        CThread::CommandLock lock(*raw);
        return raw->LinkProblem();
    };
    created.thread = std::move(thread);
    return created;
}

}  // namespace

CreatedMaster CreatePh101SlotMaster(const Json::Value& root) {
    return Create<CPh101Thread>(ProtocolObject(root, DataKey(Protocol::Iec101Balanced)), true);
}

CreatedMaster CreateIec101SlotMaster(const Json::Value& root) {
    return Create<CIec101Thread>(ProtocolObject(root, DataKey(Protocol::Iec101Unbalanced)), false);
}

}  // namespace orvo
