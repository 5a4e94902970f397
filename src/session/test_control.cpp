#include "session/test_control.h"

#include <array>
#include <filesystem>

#include "iec101/iec101_master_factory.h"
#include "iec104/iec104_master_factory.h"
#include "runtime/config_mgr.h"
#include "runtime/json_params.h"
#include "runtime/records.h"
#include "runtime/trace.h"
#include "runtime/wnd_info.h"

namespace orvo {
namespace {

std::string JoinKeys(const std::vector<std::string>& keys) {
    std::string out;
    for (const std::string& k : keys) out += (out.empty() ? "" : ", ") + k;
    return out;
}

void SetRunningFlags(bool running) {
    CConfigMgr& c = CConfigMgr::Instance();
    c.EnableStart = !running;
    c.EnableStop = running;
    c.EnableInterrogation = running;
    c.EnableClockSync = running;
    c.EnableRemoteControl = running;
    c.EnableSetpoint = running;
    c.EnableSelectProtocol = !running;
}

}  // namespace

CTestControl::MasterTable CTestControl::DefaultMasters() {
    return {MasterSlot{CreateIec104Master, "104 模拟主站已启动"},
            MasterSlot{CreatePh101SlotMaster, "平衡式 101 模拟主站已启动"},
            MasterSlot{CreateIec101SlotMaster, "非平衡式 101 模拟主站已启动"}};
}

CTestControl::CTestControl(MasterTable masters) : masters_(std::move(masters)) {}

CTestControl::~CTestControl() {
    Stop();
}

bool CTestControl::Start(std::optional<Protocol> protocol) {
    TraceScope scope("CTestControl::Start");
    if (!CWndInfo::SaveProjectProperties()) {
        CWndInfo::PostOutputText("参数未通过校验，已取消启动，请修正属性面板中的参数后重试！",
                                 COLOR_RED);
        if (onValidationFailed) onValidationFailed();
        return false;
    }
    CWndInfo::ShowView(VIEW_MESSAGES);
    Stop();

    Json::Value root;
    parameterRefusal_.clear();
    const std::string paramPath = CConfigMgr::Instance().ParamPath();
    std::error_code ec;
    if (ParseJsonText(CConfigMgr::ReadConfigText(paramPath), root) && root.isObject()) {
        CWndInfo::PostOutputText("已从 protocals.json 加载配置", COLOR_BLUE);
    } else if (std::filesystem::exists(paramPath, ec)) {
        // A file that is there but broken is never stood in for by the
        // built-in defaults: they would reach a device nobody named.
        CWndInfo::PostOutputText(
            "参数文件 " + paramPath +
                " 无法解析（不是有效的参数文件），已取消启动，请修正该文件后重试",
            COLOR_RED);
        parameterRefusal_ = "not a valid parameter file";
        if (onValidationFailed) onValidationFailed();
        return false;
    } else {
        root = Json::Value();
        CWndInfo::PostOutputText("未找到配置文件 protocals.json，本次使用各协议的默认参数",
                                 COLOR_BLUE);
    }

    MasterSlot slot;
    if (protocol) slot = masters_[static_cast<size_t>(*protocol)];
    if (!slot.create) {
        CWndInfo::PostOutputText("该协议暂未实现模拟主站功能，请选择 104 / 平衡101 / 非平衡101",
                                 COLOR_RED);
        return false;
    }
    CreatedMaster created = slot.create(root);
    if (!created.refusedKeys.empty()) {
        parameterRefusal_ = "out of range: " + JoinKeys(created.refusedKeys);
        return false;
    }
    if (!created.wrongTypeKeys.empty()) {
        // A value read by guesswork ("2404x" as 2404) is not what the file says.
        if (!headless_) {
            CWndInfo::PostOutputText("参数文件 " + paramPath + " 中 " +
                                         JoinKeys(created.wrongTypeKeys) +
                                         " 的值有误，已取消启动，请修正后重试",
                                     COLOR_RED);
            if (onValidationFailed) onValidationFailed();
        }
        parameterRefusal_ = "wrong JSON type: " + JoinKeys(created.wrongTypeKeys);
        return false;
    }
    if (headless_ && !created.defaultDeviceKeys.empty()) {
        for (const std::string& key : created.defaultDeviceKeys) {
            CWndInfo::PostOutputText("参数 " + key + " 未给出，命令行运行不使用内置的默认设备",
                                     COLOR_RED);
        }
        parameterRefusal_ = "not given: " + JoinKeys(created.defaultDeviceKeys) +
                            " (a headless run never uses the built-in device)";
        return false;
    }
    if (created.thread && created.master && beforeStart && !beforeStart(*created.master)) {
        return false;
    }
    if (!created.thread || !created.thread->CreateThread()) {
        CWndInfo::PostOutputText("模拟主站线程创建失败", COLOR_RED);
        return false;
    }
    thread_ = std::move(created.thread);
    master_ = created.master;
    linkUp_ = std::move(created.linkUp);
    counterInterrogation_ = std::move(created.counterInterrogation);
    linkProblem_ = std::move(created.linkProblem);
    linkRetry_ = std::move(created.linkRetry);
    linkSecurity_ = std::move(created.linkSecurity);
    CWndInfo::PostOutputText(slot.startedText, COLOR_BLUE);

    SetRunningFlags(true);
    if (onPropertiesLocked) onPropertiesLocked(true);
    return true;
}

void CTestControl::Stop() {
    TraceScope scope("CTestControl::Stop");
    if (!thread_) {
        master_ = nullptr;
        return;
    }
    // Forget the interface first: nothing may call into a master being stopped.
    master_ = nullptr;
    linkUp_ = nullptr;
    counterInterrogation_ = nullptr;
    linkProblem_ = nullptr;
    linkRetry_ = nullptr;
    linkSecurity_ = nullptr;
    if (!CThread::StopThread(thread_, stopTimeoutMs_)) {
        CWndInfo::PostOutputText("线程退出超时，已强制终止", COLOR_RED);
    }
    CWndInfo::PostOutputText("模拟主站已停止", COLOR_BLUE);
}

void CTestControl::StopTest() {
    Stop();
    SetRunningFlags(false);
    if (onPropertiesLocked) onPropertiesLocked(false);
}

void CTestControl::ManualInterrogation() {
    if (!master_) return;
    CWndInfo::PostOutputText("手动启动总招指令", COLOR_BLUE);
    master_->GeneralInterrogation();
}

void CTestControl::ManualClockSync() {
    if (master_) master_->ClockSync();
}

bool CTestControl::CounterInterrogation() {
    if (!master_ || !counterInterrogation_) return false;
    counterInterrogation_();
    return true;
}

}  // namespace orvo
