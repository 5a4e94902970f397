#include "iec101/iec101_master_factory.h"

#include <vector>

#include "iec101/iec101_thread.h"
#include "iec101/ph101_thread.h"
#include "runtime/frame_log.h"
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
    const int linkAddrLen = raw->Params().linkAddrLen;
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
    created.classify = [linkAddrLen](const std::string& line) {
        return ClassifyIec101FrameLine(line, linkAddrLen);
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

std::optional<AsduSeen> ClassifyIec101FrameLine(const std::string& frameLine, int linkAddrLen) {
    const size_t needed = static_cast<size_t>(8 + linkAddrLen);
    auto line = ParseFrameLogLine(frameLine, needed);
    if (!line) return std::nullopt;
    const std::vector<int>& bytes = line->bytes;
    // 68 L L 68 C A.. TI VSQ COT: a variable frame carrying an ASDU.
    if (bytes.size() < needed || bytes[0] != 0x68 || bytes[3] != 0x68) return std::nullopt;
    const size_t ti = static_cast<size_t>(5 + linkAddrLen);
    return AsduSeen{bytes[ti], bytes[ti + 2], line->sent};
}

}  // namespace orvo
