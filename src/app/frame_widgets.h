#pragma once
// The widgets the main frame docks and the dialogs it opens, in one place.
// Each pane and view registers itself in the window registry while it lives.

#include <QWidget>

#include "runtime/orvo_master.h"

namespace orvo::gui {

QWidget* CreatePropertyPane(QWidget* parent);
// Locks (grey, not editable) or unlocks the parameter grid for a run.
void SetPropertyPaneRunning(QWidget* pane, bool running);
QWidget* CreateDataPane(QWidget* parent);
QWidget* CreateOutputPane(QWidget* parent);
// The message view (document title "报文窗口").
QWidget* CreateMessageView(QWidget* parent);

// Modal dialogs on the running master.
// `point` >= 0: the dialog opens with that point (the 对点 view's row).
void RunRemoteControlDialog(IOrvoMaster& master, QWidget* parent, int32_t point = -1);
void RunSetpointDialog(IOrvoMaster& master, QWidget* parent);
void RunSettingsDialog(QWidget* parent);
// Closes the open command dialog (remote control, setpoint or one of the other
// commands), as Escape would (a select outstanding is cancelled), while its
// master still runs.
void CloseCommandDialogs(QWidget* parent);

}  // namespace orvo::gui
