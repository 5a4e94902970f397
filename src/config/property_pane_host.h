#pragma once
// A property pane without a widget: registers a CPropertyModel under
// VIEW_PROPERTIES so that the registry reaches it, answering the Start
// command's WM_SAVE_PROPERTIES synchronously and taking WM_SELECT_PROTOCOL
// posts into its mailbox. Headless programs and tests use it; the Qt pane
// registers its own window and forwards to the same model.

#include <cstddef>

#include "config/property_model.h"
#include "runtime/mailbox.h"
#include "runtime/wnd_info.h"

namespace orvo {

class CPropertyPaneHost : public Mailbox, public CWndInfo {
public:
    // The model must outlive the host.
    explicit CPropertyPaneHost(CPropertyModel& model);
    ~CPropertyPaneHost() override;

    // Handles everything posted so far, on the owner (GUI) thread; returns how many.
    size_t DispatchPending();

private:
    CPropertyModel& model_;
};

}  // namespace orvo
