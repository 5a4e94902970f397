#include "iec101/iec101_master_factory.h"

#include <cstdlib>
#include <vector>

#include "iec101/iec101_thread.h"
#include "iec101/ph101_thread.h"

namespace orvo {
namespace {

const Json::Value& ProtocolObject(const Json::Value& root, const char* key) {
    static const Json::Value kNull;
    return root.isObject() && root.isMember(key) ? root[key] : kNull;
}

CreatedMaster Wrap(std::unique_ptr<CIec101ThreadBase> thread) {
    CIec101ThreadBase* raw = thread.get();
    const int linkAddrLen = raw->Params().link_addr_len;
    CreatedMaster created;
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
    created.classify = [linkAddrLen](const std::string& line) {
        return ClassifyIec101FrameLine(line, linkAddrLen);
    };
    created.thread = std::move(thread);
    return created;
}

}  // namespace

CreatedMaster CreatePh101SlotMaster(const Json::Value& root) {
    return Wrap(CreatePh101Master(ProtocolObject(root, "ph101_master")));
}

CreatedMaster CreateIec101SlotMaster(const Json::Value& root) {
    return Wrap(CreateIec101Master(ProtocolObject(root, "iec101_master")));
}

std::optional<AsduSeen> ClassifyIec101FrameLine(const std::string& frameLine, int linkAddrLen) {
    static const std::string kMarker = "接收>> ";
    size_t at = frameLine.find(kMarker);
    if (at == std::string::npos) return std::nullopt;
    std::vector<int> bytes;
    const char* p = frameLine.c_str() + at + kMarker.size();
    const size_t needed = static_cast<size_t>(8 + linkAddrLen);
    while (*p != '\0' && bytes.size() < needed) {
        char* end = nullptr;
        long v = std::strtol(p, &end, 16);
        if (end == p) break;
        bytes.push_back(static_cast<int>(v));
        p = end;
    }
    // 68 L L 68 C A.. TI VSQ COT: a variable frame carrying an ASDU.
    if (bytes.size() < needed || bytes[0] != 0x68 || bytes[3] != 0x68) return std::nullopt;
    const size_t ti = static_cast<size_t>(5 + linkAddrLen);
    return AsduSeen{bytes[ti], bytes[ti + 2]};
}

}  // namespace orvo
