#include "iec104/iec104_master_factory.h"

#include <vector>

#include "iec104/iec104_frame.h"
#include "iec104/iec104_thread.h"
#include "runtime/frame_log.h"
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
    ParamProblems problems = CheckIec104Params(params);
    if (!problems.empty()) {
        for (const std::string& line : problems.lines) CWndInfo::PostOutputText(line, COLOR_RED);
        created.refusedKeys = problems.keys;
        return created;
    }
    if (!HasParam(object, "remote_addr")) created.defaultDeviceKeys.push_back("remote_addr");
    auto thread = std::make_unique<CIec104Thread>();
    thread->SetParams(params);
    CIec104Thread* raw = thread.get();
    created.master = raw;
    created.linkProblem = [raw] { return raw->LinkProblem(); };
    created.linkUp = [raw] { return raw->GetLinkState() == LINK_ACTIVE; };
    created.classify = ClassifyIec104FrameLine;
    created.counterInterrogation = [raw] { raw->CounterInterrogation(); };
    created.thread = std::move(thread);
    return created;
}

std::optional<AsduSeen> ClassifyIec104FrameLine(const std::string& frameLine) {
    auto line = ParseFrameLogLine(frameLine, 9);
    if (!line) return std::nullopt;
    const std::vector<int>& bytes = line->bytes;
    // 68 L C1 C2 C3 C4 TI VSQ COT: an I-frame with an ASDU.
    if (bytes.size() < 9 || bytes[0] != iec104::kStartByte ||
        iec104::FormatOf(static_cast<uint8_t>(bytes[2])) != iec104::FRAME_I) {
        return std::nullopt;
    }
    return AsduSeen{bytes[6], bytes[8], line->sent};
}

}  // namespace orvo
