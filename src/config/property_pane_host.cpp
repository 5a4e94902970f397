/*
 * Links the property model to window messages: a sent one returns the model's answer, posted ones
 * reach it when DispatchPending runs.
 */
#include "config/property_pane_host.h"

namespace orvo {

CPropertyPaneHost::CPropertyPaneHost(CPropertyModel& model)
    : CWndInfo(VIEW_PROPERTIES, this), model_(model) {
    // The model cannot be copied, so the caller's own must outlive this host.
    SetSendHandler([this](uint32_t msg, intptr_t wParam, intptr_t lParam) {
        return model_.HandleSend(msg, wParam, lParam);
    });
}

CPropertyPaneHost::~CPropertyPaneHost() {
    // Leave the registry before the mailbox goes away.
    Unregister();
}

size_t CPropertyPaneHost::DispatchPending() {
    std::vector<WindowMessage> batch = TakeBatch();
    for (const WindowMessage& m : batch) model_.HandlePosted(m);
    return batch.size();
}

}  // namespace orvo
