/*
 * Turns the parameter file's JSON into the device a run talks to. ReadRunTarget loads the file and
 * hands its root to RunTargetOf, which fills one of the two optional parameter sets; Where and
 * Bases then answer from whichever is filled.
 */
#include "session/run_target.h"

#include "config/param_file.h"
#include "platform/serial_channel.h"
#include "runtime/config_mgr.h"

namespace orvo {

std::string RunTarget::Where() const {
    if (iec104) return iec104->remoteAddr + ":" + std::to_string(iec104->remotePort);
    if (iec101)
        return iec101->device.empty() ? platform::CSerialChannel::DevicePath(iec101->port)
                                      : iec101->device;
    return {};
}

RunTarget RunTargetOf(Protocol protocol, const Json::Value& root) {
    RunTarget target;
    target.protocol = protocol;
    const Json::Value params =
        root.isObject() ? root.get(DataKey(protocol), Json::Value()) : Json::Value();
    if (protocol == Protocol::Iec104) {
        target.iec104 = ReadIec104Params(params, [](const std::string&) {});
    } else {
        // Balanced() looks at target.protocol, so the protocol must be assigned before this call.
        target.iec101 = ReadIec101Params(params, target.Balanced());
    }
    return target;
}

RunTarget ReadRunTarget(Protocol protocol) {
    const std::string path = CConfigMgr::Instance().ParamPath();
    Json::Value root;
    const bool read = ReadParamObject(root, path);
    // Runs even when the read failed; fileRead is what tells such a result from a real file.
    RunTarget target = RunTargetOf(protocol, root);
    target.paramPath = path;
    target.fileRead = read;
    return target;
}

KindBases RunTarget::Bases() const {
    if (iec104) {
        // Filled by position, so both lists must keep the same kind order.
        return {iec104->yxBase, iec104->ycBase, iec104->ymBase, iec104->ykBase, iec104->ytBase};
    }
    if (iec101) {
        return {iec101->telesignalBaseAddr, iec101->telemetryBaseAddr, iec101->energyBaseAddr,
                iec101->telectrlBaseAddr, iec101->teleregBaseAddr};
    }
    return kDefaultBases;
}

}  // namespace orvo
