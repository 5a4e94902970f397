#include "runtime/orvo_master.h"

#include "runtime/records.h"

namespace orvo {

void DialogHandle::Set(std::shared_ptr<platform::Window> window) {
    std::lock_guard<std::mutex> lock(lock_);
    window_ = std::move(window);
}

bool DialogHandle::IsSet() const {
    std::lock_guard<std::mutex> lock(lock_);
    return window_ != nullptr;
}

bool DialogHandle::Post(uint32_t msg, intptr_t wParam, intptr_t lParam) const {
    std::shared_ptr<platform::Window> window;
    {
        std::lock_guard<std::mutex> lock(lock_);
        window = window_;
    }
    if (!window) return false;
    WindowMessage m;
    m.msg = msg;
    m.wParam = wParam;
    m.lParam = lParam;
    window->Post(std::move(m));
    return true;
}

bool DialogHandle::PostNotSent(uint32_t msg, intptr_t state, const std::string& reason) const {
    std::shared_ptr<platform::Window> window;
    {
        std::lock_guard<std::mutex> lock(lock_);
        window = window_;
    }
    if (!window) return false;
    WindowMessage m;
    m.msg = msg;
    m.wParam = state;
    m.lParam = RESULT_NOT_SENT;
    TextBuffer text;
    text.text = reason;
    text.length = static_cast<int32_t>(reason.size());
    m.payload = std::move(text);
    window->Post(std::move(m));
    return true;
}

}  // namespace orvo
