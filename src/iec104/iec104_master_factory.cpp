#include "iec104/iec104_master_factory.h"

#include <vector>

#include "iec104/iec104_thread.h"
#include "runtime/protocol.h"
#include "runtime/records.h"

namespace orvo {

CreatedMaster CreateIec104Master(const Json::Value& root, const std::shared_ptr<CRunSink>& sink) {
    const char* key = DataKey(Protocol::Iec104);
    const Json::Value& object = root.isObject() && root.isMember(key) ? root[key] : Json::Value();
    if (!object.isNull() && !object.isObject()) {
        // A hand-edited file: every key keeps its default, and the operator is told why.
        sink->PostOutputText(WrongTypeText(key, "默认参数"), COLOR_RED);
    }
    CreatedMaster created;
    Iec104Params params = ReadIec104Params(
        object, [&sink](const std::string& line) { sink->PostOutputText(line, COLOR_RED); },
        &created.wrongTypeKeys);
    ParamProblems problems = CheckIec104Params(params);
    if (!problems.empty()) {
        for (const std::string& line : problems.lines) sink->PostOutputText(line, COLOR_RED);
        created.refusedKeys = problems.keys;
        return created;
    }
    if (!HasParam(object, "remote_addr")) created.defaultDeviceKeys.push_back("remote_addr");
    auto thread = std::make_unique<CIec104Thread>();
    thread->SetParams(params);
    thread->SetSink(sink);
    CIec104Thread* raw = thread.get();
    created.master = raw;
    created.counterInterrogation = [raw] { raw->CounterInterrogation(); };
    created.thread = std::move(thread);
    return created;
}

}  // namespace orvo
