#include "iec104/iec104_master_factory.h"

#include <cstdlib>
#include <vector>

#include "iec104/iec104_frame.h"
#include "iec104/iec104_thread.h"
#include "runtime/records.h"
#include "runtime/wnd_info.h"

namespace orvo {

CreatedMaster CreateIec104Master(const Json::Value& root) {
    const Json::Value& object =
        root.isObject() && root.isMember("iec104_master") ? root["iec104_master"] : Json::Value();
    Iec104Params params = ReadIec104Params(
        object, [](const std::string& line) { CWndInfo::PostOutputText(line, COLOR_RED); });
    auto thread = std::make_unique<CIec104Thread>();
    thread->SetParams(params);
    CIec104Thread* raw = thread.get();
    CreatedMaster created;
    created.master = raw;
    created.linkUp = [raw] { return raw->GetLinkState() == LINK_ACTIVE; };
    created.classify = ClassifyIec104FrameLine;
    created.counterInterrogation = [raw] { raw->CounterInterrogation(); };
    created.thread = std::move(thread);
    return created;
}

std::optional<AsduSeen> ClassifyIec104FrameLine(const std::string& frameLine) {
    static const std::string kMarker = "接收>> ";
    size_t at = frameLine.find(kMarker);
    if (at == std::string::npos) return std::nullopt;
    std::vector<int> bytes;
    const char* p = frameLine.c_str() + at + kMarker.size();
    while (*p != '\0' && bytes.size() < 9) {
        char* end = nullptr;
        long v = std::strtol(p, &end, 16);
        if (end == p) break;
        bytes.push_back(static_cast<int>(v));
        p = end;
    }
    // 68 L C1 C2 C3 C4 TI VSQ COT: an I-frame with an ASDU.
    if (bytes.size() < 9 || bytes[0] != iec104::kStartByte ||
        iec104::FormatOf(static_cast<uint8_t>(bytes[2])) != iec104::FRAME_I) {
        return std::nullopt;
    }
    return AsduSeen{bytes[6], bytes[8]};
}

}  // namespace orvo
