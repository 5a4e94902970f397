/*
 * Reads and checks the master's parameters, then either returns the refused keys with no thread
 * made or hands over a stopped CIec104Thread together with the callbacks that query and drive it.
 */
#include "iec104/iec104_master_factory.h"

#include <vector>

#include "iec104/iec104_thread.h"
#include "runtime/protocol.h"
#include "runtime/records.h"
#include "runtime/wnd_info.h"

namespace orvo {

CreatedMaster CreateIec104Master(const Json::Value& root) {
    const char* key = DataKey(Protocol::Iec104);
    const Json::Value& object = root.isObject() && root.isMember(key) ? root[key] : Json::Value();
    if (!object.isNull() && !object.isObject()) {
        // A hand-edited file: every key keeps its default, and the operator is told why.
        CWndInfo::PostOutputText(WrongTypeText(key, "默认参数"), COLOR_RED);
    }
    CreatedMaster created;
    Iec104Params params = ReadIec104Params(
        object, [](const std::string& line) { CWndInfo::PostOutputText(line, COLOR_RED); },
        &created.wrongTypeKeys);
    // Reading settles types, this settles values: a remote_port of 70000 reads well and is refused
    // here. All problems are listed before returning, so one attempt shows the whole set.
    ParamProblems problems = CheckIec104Params(params);
    if (!problems.empty()) {
        for (const std::string& line : problems.lines) CWndInfo::PostOutputText(line, COLOR_RED);
        created.refusedKeys = problems.keys;
        return created;
    }
    if (!HasParam(object, "remote_addr")) created.defaultDeviceKeys.push_back("remote_addr");
    auto thread = std::make_unique<CIec104Thread>();
    thread->SetParams(params);
    // The callbacks hold this plain pointer, which stays valid when the unique_ptr moves into
    // created.thread. They must not be called once that thread object is destroyed.
    CIec104Thread* raw = thread.get();
    created.master = raw;
    created.linkProblem = [raw] { return raw->LinkProblem(); };
    created.linkRetry = [raw] { return raw->LinkRetryState(); };
    created.linkUp = [raw] { return raw->GetLinkState() == LINK_ACTIVE; };
    created.counterInterrogation = [raw] { raw->CounterInterrogation(); };
    created.linkSecurity = [raw] { return raw->TlsStatus(); };
    created.thread = std::move(thread);
    return created;
}

}  // namespace orvo
