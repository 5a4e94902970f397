#include "runtime/orvo_master.h"

#include "runtime/records.h"
#include "runtime/wnd_info.h"

namespace orvo {

CommandKind IOrvoMaster::EndControlWithLink(bool selectHeld, bool deactivationPending) {
    const int32_t state = ControlState.exchange(CONTROL_IDLE);
    if (state == CONTROL_SELECT_SENT || state == CONTROL_SELECT_CONFIRMED || selectHeld)
        return CommandKind::Select;
    if (state == CONTROL_EXECUTE_SENT) return CommandKind::Execute;
    if (deactivationPending) return CommandKind::Cancel;
    return CommandKind::None;
}

void IOrvoMaster::TickStats(uint32_t now, bool linkUp) {
    if (stats_->Tick(now, linkUp))
        CWndInfo::PostToView(VIEW_MAIN, WM_LINK_STATUS, linkUp ? 1 : 0, 0);
}

void DialogHandle::Set(std::shared_ptr<platform::Window> window) {
    std::lock_guard<std::mutex> lock(lock_);
    window_ = std::move(window);
}

bool DialogHandle::IsSet() const {
    std::lock_guard<std::mutex> lock(lock_);
    return window_ != nullptr;
}

bool DialogHandle::Post(uint32_t msg, intptr_t wParam, intptr_t lParam) const {
    WindowMessage m;
    m.msg = msg;
    m.wParam = wParam;
    m.lParam = lParam;
    return Deliver(std::move(m));
}

bool DialogHandle::PostNotSent(uint32_t msg, intptr_t state, const std::string& reason) const {
    WindowMessage m;
    m.msg = msg;
    m.wParam = state;
    m.lParam = RESULT_NOT_SENT;
    TextBuffer text;
    text.text = reason;
    text.length = static_cast<int32_t>(reason.size());
    m.payload = std::move(text);
    return Deliver(std::move(m));
}

void IOrvoMaster::IssueCommand(const CommandSpec& spec, CommandMode mode) {
    constexpr uint8_t kSingle = 45;
    constexpr uint8_t kFloatSetpoint = 50;
    if (spec.ti == kSingle && mode == CommandMode::Select && spec.qualifier == 0) {
        SelectControl(spec.address, spec.value != 0 ? 1 : 0);
    } else if (spec.ti == kFloatSetpoint && mode == CommandMode::Direct && spec.qualifier == 0) {
        Setpoint(spec.address, static_cast<float>(spec.value));
    }
}

bool DialogHandle::Deliver(WindowMessage message) const {
    std::shared_ptr<platform::Window> window;
    {
        std::lock_guard<std::mutex> lock(lock_);
        window = window_;
    }
    if (!window) return false;
    window->Post(std::move(message));
    return true;
}

}  // namespace orvo
