#include "session/test_control.h"

#include "platform/clock.h"

#include <array>
#include <filesystem>

#include "config/param_file.h"
#include "iec101/iec101_master_factory.h"
#include "iec104/iec104_master_factory.h"
#include "runtime/config_mgr.h"
#include "runtime/records.h"
#include "runtime/trace.h"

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
    Stop();
    // Every run reports to a sink of its own, closed when the run ends.
    sink_ = makeSink ? makeSink() : CRunSink::Registered();
    if (saveProperties && !saveProperties()) {
        sink_->PostOutputText("参数未通过校验，已取消启动，请修正属性面板中的参数后重试！",
                              COLOR_RED);
        if (onValidationFailed) onValidationFailed();
        return false;
    }

    Json::Value root;
    parameterRefusal_.clear();
    const std::string paramPath = CConfigMgr::Instance().ParamPath();
    std::error_code ec;
    if (ReadParamObject(root, paramPath)) {
        sink_->PostOutputText("已从 protocals.json 加载配置", COLOR_BLUE);
    } else if (std::filesystem::exists(paramPath, ec)) {
        // A file that is there but broken is never stood in for by the
        // built-in defaults: they would reach a device nobody named.
        sink_->PostOutputText("参数文件 " + paramPath +
                                  " 无法解析（不是有效的参数文件），已取消启动，请修正该文件后重试",
                              COLOR_RED);
        parameterRefusal_ = "not a valid parameter file";
        if (onValidationFailed) onValidationFailed();
        return false;
    } else {
        sink_->PostOutputText("未找到配置文件 protocals.json，本次使用各协议的默认参数",
                              COLOR_BLUE);
    }

    MasterSlot slot;
    if (protocol) slot = masters_[static_cast<size_t>(*protocol)];
    if (!slot.create) {
        sink_->PostOutputText("该协议暂未实现模拟主站功能，请选择 104 / 平衡101 / 非平衡101",
                              COLOR_RED);
        return false;
    }
    CreatedMaster created = slot.create(root, sink_);
    if (!created.refusedKeys.empty()) {
        parameterRefusal_ = "out of range: " + JoinKeys(created.refusedKeys);
        return false;
    }
    if (!created.wrongTypeKeys.empty()) {
        // A value read by guesswork ("2404x" as 2404) is not what the file says.
        if (!headless_) {
            sink_->PostOutputText("参数文件 " + paramPath + " 中 " +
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
            sink_->PostOutputText("参数 " + key + " 未给出，命令行运行不使用内置的默认设备",
                                  COLOR_RED);
        }
        parameterRefusal_ = "not given: " + JoinKeys(created.defaultDeviceKeys) +
                            " (a headless run never uses the built-in device)";
        return false;
    }
    if (created.thread && created.master && beforeStart && !beforeStart(*created.master)) {
        return false;
    }
    if (created.thread) {
        // Posted from the master's thread as it ends; the window outlives
        // nothing it must not (posts to a closed window are dropped).
        created.thread->SetOnFinished([window = endNotice_] {
            if (window) window->Post(WindowMessage{WM_MASTER_ENDED, 0, 0, {}});
        });
    }
    if (!created.thread || !created.thread->CreateThread()) {
        sink_->PostOutputText("模拟主站线程创建失败", COLOR_RED);
        return false;
    }
    thread_ = std::move(created.thread);
    master_ = created.master;
    counterInterrogation_ = std::move(created.counterInterrogation);
    sink_->PostOutputText(slot.startedText, COLOR_BLUE);

    SetRunningFlags(true);
    if (onPropertiesLocked) onPropertiesLocked(true);
    return true;
}

void CTestControl::Stop() {
    TraceScope scope("CTestControl::Stop");
    // A stop the window began is waited for here.
    if (stopping_) ReportStopped(CThread::StopThread(stopping_, stopTimeoutMs_));
    if (!thread_) {
        master_ = nullptr;
        return;
    }
    // Forget the interface first: nothing may call into a master being stopped.
    master_ = nullptr;
    counterInterrogation_ = nullptr;
    ReportStopped(CThread::StopThread(thread_, stopTimeoutMs_));
}

void CTestControl::ReportStopped(bool inTime) {
    // An abandoned master closed its sink; the stop's own lines still go out
    // through a sink of the same views.
    std::shared_ptr<CRunSink> lines = sink_;
    if (!inTime || !lines) lines = makeSink ? makeSink() : CRunSink::Registered();
    if (!inTime) lines->PostOutputText("线程退出超时，已强制终止", COLOR_RED);
    lines->PostOutputText("模拟主站已停止", COLOR_BLUE);
    // The run is over: whatever still holds its sink reaches nobody.
    if (sink_) sink_->End();
}

LinkRetry CTestControl::LinkRetryState() const {
    if (master_ == nullptr) return {};
    const LinkSnapshot link = master_->Link();
    LinkRetry retry = link.retry;
    if (retry.waitMs > 0) {
        // The master publishes once per loop turn; an idle loop sleeps until the retry.
        const uint32_t since = platform::TicksSince(platform::SystemClock::Instance().Ticks(),
                                                    link.retryAt);
        retry.waitMs = since >= retry.waitMs ? 0 : retry.waitMs - since;
    }
    return retry;
}

void CTestControl::StopTest() {
    Stop();
    SetRunningFlags(false);
    if (onPropertiesLocked) onPropertiesLocked(false);
}

bool CTestControl::BeginStop() {
    TraceScope scope("CTestControl::BeginStop");
    if (!thread_) return false;
    master_ = nullptr;
    counterInterrogation_ = nullptr;
    stopping_ = std::move(thread_);
    stopping_->RequestStop();
    CConfigMgr& c = CConfigMgr::Instance();
    c.EnableStart = c.EnableStop = false;
    c.EnableInterrogation = c.EnableClockSync = false;
    c.EnableRemoteControl = c.EnableSetpoint = false;
    c.EnableSelectProtocol = false;
    sink_->PostOutputText("正在停止模拟主站...", COLOR_BLUE);
    return true;
}

bool CTestControl::FinishStop(bool force) {
    TraceScope scope("CTestControl::FinishStop");
    if (!stopping_) return true;
    if (!force && stopping_->IsRunning()) return false;
    ReportStopped(CThread::StopThread(stopping_, 0));
    SetRunningFlags(false);
    if (onPropertiesLocked) onPropertiesLocked(false);
    return true;
}

void CTestControl::ManualInterrogation() {
    if (!master_) return;
    sink_->PostOutputText("手动启动总招指令", COLOR_BLUE);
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
