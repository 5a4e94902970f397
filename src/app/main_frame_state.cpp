// The main frame's state kept and shown: the layout it saves and restores
// (window state, toolbar options, shortcuts) and the command-update pass with
// its status bar.

#include <QComboBox>
#include <QLabel>
#include <QStatusBar>
#include <QToolBar>

#include "app/lock_keys.h"
#include "app/main_frame.h"
#include "runtime/config_mgr.h"
#include "runtime/trace.h"
#include "views/resource_ids.h"

namespace orvo::gui {

using namespace ids;

namespace {

// The commands whose enabled state is a flag of the configuration manager.
struct FlagCommand {
    int32_t id;
    std::atomic<bool> CConfigMgr::*flag;
};
constexpr FlagCommand kFlagCommands[] = {
    {ID_SELECT_PROTOCOL, &CConfigMgr::EnableSelectProtocol},
    {ID_PING_TEST, &CConfigMgr::EnablePing},
    {ID_START_TEST, &CConfigMgr::EnableStart},
    {ID_STOP_TEST, &CConfigMgr::EnableStop},
    {ID_MANUAL_INTERROGATION, &CConfigMgr::EnableInterrogation},
    {ID_MANUAL_CLOCK_SYNC, &CConfigMgr::EnableClockSync},
    {ID_REMOTE_CONTROL, &CConfigMgr::EnableRemoteControl},
    {ID_SETPOINT, &CConfigMgr::EnableSetpoint},
};

}  // namespace

// ---- layout ----

void CMainFrame::ApplyOptions(int iconSize, bool textUnderIcons) {
    iconSize_ = iconSize;
    textUnderIcons_ = textUnderIcons;
    toolbar_->setIconSize(QSize(iconSize, iconSize));
    toolbar_->setToolButtonStyle(textUnderIcons ? Qt::ToolButtonTextUnderIcon
                                                : Qt::ToolButtonIconOnly);
}

void CMainFrame::ApplyLayout(const FrameLayout& layout) {
    if (!layout.windowGeometry.empty()) {
        restoreGeometry(QByteArray::fromBase64(QByteArray::fromStdString(layout.windowGeometry)));
    }
    if (!layout.windowState.empty()) {
        restoreState(QByteArray::fromBase64(QByteArray::fromStdString(layout.windowState)));
    }
    toolbar_->setVisible(layout.toolbarVisible);
    statusBar()->setVisible(layout.statusBarVisible);
    for (const auto& [id, text] : layout.shortcuts) {
        if (QAction* action = Action(id); action != nullptr && id != ID_SELECT_PROTOCOL) {
            action->setShortcut(
                QKeySequence::fromString(QString::fromStdString(text), QKeySequence::PortableText));
        }
    }
    ApplyOptions(layout.iconSize, layout.textUnderIcons);
}

FrameLayout CMainFrame::CurrentLayout() const {
    FrameLayout layout;
    layout.toolbarVisible = !toolbar_->isHidden();
    layout.statusBarVisible = !statusBar()->isHidden();
    for (const auto& [id, action] : actions_) {
        if (id == ID_SELECT_PROTOCOL) continue;
        layout.shortcuts[id] =
            action->shortcut().toString(QKeySequence::PortableText).toStdString();
    }
    layout.iconSize = iconSize_;
    layout.textUnderIcons = textUnderIcons_;
    layout.windowState = saveState().toBase64().toStdString();
    layout.windowGeometry = saveGeometry().toBase64().toStdString();
    return layout;
}

void CMainFrame::SaveLayout() {
    TraceScope scope("CMainFrame::SaveLayout");
    if (!WriteFrameLayout(layoutPath_, CurrentLayout())) {
        TraceFormat(TRACE_WORN, "layout not saved: %s", layoutPath_.c_str());
    }
}

// ---- command update ----

void CMainFrame::UpdateCommandUI() {
    CConfigMgr& config = CConfigMgr::Instance();
    for (const FlagCommand& command : kFlagCommands) {
        actions_[command.id]->setEnabled((config.*command.flag).load());
    }
    protocols_->setEnabled(config.EnableSelectProtocol.load());
    // A capture being read back uses the decoders and the clock of the lines.
    const bool reading = captures_.Reading();
    if (reading) actions_[ID_START_TEST]->setEnabled(false);
    actions_[ID_FILE_OPEN_CAPTURE]->setEnabled(config.EnableStart.load() && !reading);
    const bool messages = DocumentView(DocKind::Messages) != nullptr;
    actions_[ID_MSG_FIND]->setEnabled(messages);
    actions_[ID_MSG_SAVE]->setEnabled(messages);
    actions_[ID_VIEW_TOOLBAR]->setChecked(!toolbar_->isHidden());
    actions_[ID_VIEW_STATUS_BAR]->setChecked(!statusBar()->isHidden());
    UpdateStatus();
    RefreshTitles();
}

void CMainFrame::UpdateStatus() {
    if (!control_.IsRunning()) {
        linkStatus_ = LinkStatus::Idle;
    } else if (control_.LinkUp()) {
        linkStatus_ = LinkStatus::Up;
        linkWasUp_ = true;
    } else {
        linkStatus_ = linkWasUp_ ? LinkStatus::Down : LinkStatus::Connecting;
    }
    struct Shown {
        const char* text;
        const char* colour;
    };
    static const Shown kShown[] = {{"就绪", "palette(window-text)"},
                                   {"正在建立链路…", "rgb(0, 0, 255)"},
                                   {"链路已建立", "rgb(0, 128, 0)"},
                                   {"链路中断，正在重新建立…", "rgb(255, 0, 0)"}};
    ShowLinkSecurity();
    const Shown& shown = kShown[static_cast<int>(linkStatus_)];
    if (linkLabel_->text() != shown.text) {
        linkLabel_->setText(shown.text);
        linkLabel_->setStyleSheet(QString("color: %1;").arg(shown.colour));
    }

    // Where the platform cannot tell, no lock key is shown at all.
    const std::optional<LockKeys> keys = ReadLockKeys();
    const bool on[] = {keys && keys->caps, keys && keys->num, keys && keys->scroll};
    for (size_t i = 0; i < lockLabels_.size(); ++i) {
        lockLabels_[i]->setVisible(keys.has_value());
        lockLabels_[i]->setEnabled(on[i]);
    }
}

}  // namespace orvo::gui
