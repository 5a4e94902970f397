/*
 * Runs at most one simulated outstation in the process, IEC 104 or IEC 101, at the place the
 * parameter file gives for a protocol. Start stops whatever ran, reads the target, builds the
 * matching configuration and keeps the station in its member only once it has started. Each way
 * out of Start leaves a line for the user, and the result tells success from refusal. The change
 * rate and the point list are read only while a 104 station is being configured, so they must be
 * set before Start.
 */
#include "session/demo_outstation.h"

#include "platform/net_address.h"
#include "session/outstation_params.h"
#include "session/run_target.h"
#include "sim/iec101/iec101_outstation.h"
#include "sim/iec104/iec104_outstation.h"

namespace orvo {
namespace {

constexpr int kPointsPerKind = 8;
constexpr double kChangesPerSecond = 4;
constexpr uint32_t kSpontaneousMs = 2000;

}  // namespace

CDemoOutstation::CDemoOutstation() : changesPerSecond_(kChangesPerSecond) {}

// Defined here, where both simulator classes are complete: the header only declares them, and
// unique_ptr cannot delete an incomplete type.
CDemoOutstation::~CDemoOutstation() {
    Stop();
}

// Can be called at any time, also twice or before any Start, because an empty pointer is skipped.
void CDemoOutstation::Stop() {
    if (station104_) station104_->Stop();
    if (station101_) station101_->Stop();
    station104_.reset();
    station101_.reset();
}

bool CDemoOutstation::Start(Protocol protocol, std::string& line) {
    // Comes before every check, so a Start that is then refused leaves no simulator running rather
    // than the former one.
    Stop();
    const RunTarget target = ReadRunTarget(protocol);
    if (target.iec104) {
        const Iec104Params& params = *target.iec104;
        const std::string where = target.Where();
        // The simulator never serves beyond this machine.
        if (!platform::IsLoopbackAddress(params.remoteAddr)) {
            line = "演示：设备地址 " + params.remoteAddr + " 不是本机地址，未启动模拟子站";
            return false;
        }
        sim::Iec104OutstationConfig config;
        sim::KeepDeviceRules(config);
        config.address = params.remoteAddr;
        config.port = static_cast<uint16_t>(params.remotePort);
        config.commonAddress = static_cast<uint16_t>(params.pubAddr);
        config.points = sim::DefaultPointSet(kPointsPerKind);
        // The default set stays unless SetPoints gave at least one point; the feedback links are
        // taken together with the points they belong to.
        if (!points_.points.empty()) {
            config.points = points_.points;
            config.feedback = points_.feedback;
        }
        config.spontaneousPerSecond = changesPerSecond_;
        config.spontaneousWithTime = true;
        config.executeReply = sim::SimReply::ConfirmAndTerminate;
        auto station = std::make_unique<sim::CIec104Outstation>(config);
        std::string error;
        if (!station->Start(&error)) {
            line = "演示：IEC 104 模拟子站无法在 " + where + " 监听：" + error;
            return false;
        }
        // Reached only after a successful start; on failure the local pointer destroys the station
        // and the member stays empty.
        station104_ = std::move(station);
        line = "演示：IEC 104 模拟子站已在 " + where + " 运行，点击“启动测试”即可建立链路";
        return true;
    }
    if (target.iec101) {
        const bool balanced = target.Balanced();
        const Iec101Params& params = *target.iec101;
        const char* name = balanced ? "平衡式 IEC 101" : "非平衡式 IEC 101";
        if (params.device.empty()) {
            line = std::string("演示：") + name + " 模拟子站需要参数“串口设备”指向一个路径，未启动";
            return false;
        }
        sim::Iec101SimOptions options;
        sim::KeepDeviceRules(options);
        options.balanced = balanced;
        options.ptyLink = params.device;
        options.spontaneousMs = kSpontaneousMs;
        sim::AddDefaultPoints(options, 8, 4, 2);  // orvo-outstation's default counts
        std::string error;
        // Works on options that already hold the defaults, and a refusal returns before any
        // station is built.
        if (!ApplyIec101ParamFile(target.paramPath, {}, options, error)) {
            line = std::string("演示：") + name + " 模拟子站参数有误：" + error;
            return false;
        }
        auto station = std::make_unique<sim::CIec101Outstation>(options);
        if (!station->Open(error) || !station->Start()) {
            line = std::string("演示：") + name + " 模拟子站无法在 " + params.device + " 上启动：" +
                   error;
            return false;
        }
        station101_ = std::move(station);
        line = std::string("演示：") + name + " 模拟子站已在串口 " + params.device +
               " 上运行，点击“启动测试”即可建立链路";
        return true;
    }
    line = "演示：该协议没有模拟子站";
    return false;
}

}  // namespace orvo
