#include "app/frame_widgets.h"

#include <QAction>
#include <QApplication>
#include <QPointer>

#include "dialogs/dlg_command.h"
#include "dialogs/dlg_settings.h"
#include "dialogs/dlg_yk.h"
#include "dialogs/dlg_yt.h"
#include "views/logger_view.h"
#include "views/pane_data.h"
#include "views/pane_output.h"
#include "views/pane_properties.h"
#include "views/resource_ids.h"

namespace orvo::gui {

QWidget* CreatePropertyPane(QWidget* parent) {
    return new CPaneProperties(parent);
}

void SetPropertyPaneRunning(QWidget* pane, bool running) {
    if (auto* properties = qobject_cast<CPaneProperties*>(pane)) properties->SetRunning(running);
}

QWidget* CreateDataPane(QWidget* parent) {
    return new CPaneData(parent);
}

QWidget* CreateOutputPane(QWidget* parent) {
    return new CPaneOutput(parent);
}

QWidget* CreateMessageView(QWidget* parent) {
    auto* view = new CLoggerView(parent);
    // The frame carries the shortcuts of find and save, so they work wherever
    // the focus is and the operator can change them; the same keys on the
    // view's own buttons would make them ambiguous.
    for (int32_t id : {ids::ID_MSG_FIND, ids::ID_MSG_SAVE}) {
        if (QAction* action = view->Action(id)) action->setShortcut(QKeySequence());
    }
    return view;
}

// On the heap and watched: closing the window while the dialog runs may take
// its children with it before exec() returns.
template <class Dialog>
void RunCommandDialog(IOrvoMaster& master, QWidget* parent, int32_t point = -1) {
    QPointer<Dialog> dialog = new Dialog(master, parent);
    if (point >= 0) dialog->PresetPoint(point);
    dialog->exec();
    delete dialog.data();
}

void RunRemoteControlDialog(IOrvoMaster& master, QWidget* parent, int32_t point) {
    RunCommandDialog<CDlgYK>(master, parent, point);
}

void RunSetpointDialog(IOrvoMaster& master, QWidget* parent) {
    RunCommandDialog<CDlgYT>(master, parent);
}

void CloseCommandDialogs(QWidget* parent) {
    // Remote control, setpoint and the other commands alike.
    for (CDlgCommand* dialog : parent->findChildren<CDlgCommand*>()) {
        if (dialog->isVisible()) dialog->reject();
    }
}

void RunSettingsDialog(QWidget* parent) {
    CDlgSettings dialog(parent);
    if (dialog.exec() != QDialog::Accepted) return;
    // The message views' 解析报文 switch shows the same setting.
    for (QWidget* w : QApplication::allWidgets()) {
        if (auto* view = qobject_cast<CLoggerView*>(w)) view->SyncParseSwitch();
    }
}

}  // namespace orvo::gui
