#include "session/run_target.h"

#include "iec101/serial_channel.h"
#include "runtime/config_mgr.h"
#include "runtime/json_params.h"

namespace orvo {

std::string RunTarget::Where() const {
    if (iec104) return iec104->remoteAddr + ":" + std::to_string(iec104->remotePort);
    if (iec101)
        return iec101->device.empty() ? CSerialChannel::DevicePath(iec101->port) : iec101->device;
    return {};
}

RunTarget RunTargetOf(int protocolIndex, const Json::Value& root) {
    RunTarget target;
    target.protocolIndex = protocolIndex;
    auto member = [&root](const char* key) {
        return root.isObject() ? root.get(key, Json::Value()) : Json::Value();
    };
    switch (protocolIndex) {
        case 0:
            target.iec104 = ReadIec104Params(member("iec104_master"), [](const std::string&) {});
            break;
        case 1:
        case 2: {
            const bool balanced = protocolIndex == 1;
            target.iec101 =
                ReadIec101Params(member(balanced ? "ph101_master" : "iec101_master"), balanced);
            break;
        }
        default:
            break;
    }
    return target;
}

RunTarget ReadRunTarget(int protocolIndex) {
    const std::string path = CConfigMgr::Instance().ParamPath();
    Json::Value root;
    const bool read = ParseJsonText(CConfigMgr::ReadConfigText(path), root) && root.isObject();
    RunTarget target = RunTargetOf(protocolIndex, read ? root : Json::Value());
    target.paramPath = path;
    target.fileRead = read;
    return target;
}

}  // namespace orvo
