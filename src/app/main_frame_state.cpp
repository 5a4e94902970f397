// The main frame's state kept and shown: the layout it saves and restores
// (window state, toolbar options, shortcuts), and what follows the run and
// the documents: the enabled commands, the status bar and the title.

#include <QComboBox>
#include <QKeyEvent>
#include <QLabel>
#include <QStatusBar>
#include <QToolBar>

#include "app/lock_keys.h"
#include "app/main_frame.h"
#include "runtime/config_mgr.h"
#include "runtime/link_retry.h"
#include "runtime/trace.h"
#include "views/resource_ids.h"

namespace orvo::gui {

using namespace ids;

// ---- layout ----

void CMainFrame::ApplyOptions(int iconSize, bool textUnderIcons) {
    // Both values are kept as well as applied, because CurrentLayout saves them from these members
    // and does not ask the toolbar.
    iconSize_ = iconSize;
    textUnderIcons_ = textUnderIcons;
    toolbar_->setIconSize(QSize(iconSize, iconSize));
    toolbar_->setToolButtonStyle(textUnderIcons ? Qt::ToolButtonTextUnderIcon
                                                : Qt::ToolButtonIconOnly);
}

// An empty geometry or state string leaves the window as it is, so a layout without them still
// applies its other fields.
void CMainFrame::ApplyLayout(const FrameLayout& layout) {
    if (!layout.windowGeometry.empty()) {
        restoreGeometry(QByteArray::fromBase64(QByteArray::fromStdString(layout.windowGeometry)));
    }
    if (!layout.windowState.empty()) {
        restoreState(QByteArray::fromBase64(QByteArray::fromStdString(layout.windowState)));
    }
    // This follows restoreState on purpose: the restored state carries toolbar visibility too, and
    // the layout's own flag has to win.
    toolbar_->setVisible(layout.toolbarVisible);
    statusBar()->setVisible(layout.statusBarVisible);
    actions_[ID_VIEW_STATUS_BAR]->setChecked(layout.statusBarVisible);
    // An id with no action is skipped, so a layout naming an unknown command does no harm. An
    // empty text clears that action's shortcut. The protocol selector is left out here just as
    // CurrentLayout leaves it out.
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
    // isHidden() rather than isVisible(): a bar inside a window that is not on screen counts as
    // not visible, and saving then would record it as switched off.
    layout.toolbarVisible = !toolbar_->isHidden();
    layout.statusBarVisible = !statusBar()->isHidden();
    for (const auto& [id, action] : actions_) {
        if (id == ID_SELECT_PROTOCOL) continue;
        layout.shortcuts[id] =
            action->shortcut().toString(QKeySequence::PortableText).toStdString();
    }
    layout.iconSize = iconSize_;
    layout.textUnderIcons = textUnderIcons_;
    // Base64 lets the binary Qt data travel as plain text; ApplyLayout decodes it the same way, so
    // the two must change together.
    layout.windowState = saveState().toBase64().toStdString();
    layout.windowGeometry = saveGeometry().toBase64().toStdString();
    return layout;
}

// A failed write is only traced; the caller gets no result.
void CMainFrame::SaveLayout() {
    TraceScope scope("CMainFrame::SaveLayout");
    if (!WriteFrameLayout(layoutPath_, CurrentLayout())) {
        TraceFormat(TRACE_WORN, "layout not saved: %s", layoutPath_.c_str());
    }
}

// ---- following the run and the documents ----

void CMainFrame::ApplyCommandStates() {
    // Each id listed must have its action in actions_ before the first call, since the entry is
    // used without a check.
    for (int32_t id :
         {ID_SELECT_PROTOCOL, ID_PING_TEST, ID_START_TEST, ID_STOP_TEST, ID_MANUAL_INTERROGATION,
          ID_MANUAL_CLOCK_SYNC, ID_REMOTE_CONTROL, ID_SETPOINT, ID_FILE_OPEN_CAPTURE}) {
        actions_[id]->setEnabled(run_->Allows(id));
    }
    protocols_->setEnabled(run_->Allows(ID_SELECT_PROTOCOL));
    // Find and Save depend on an open message view, not on the run, so they stay enabled after a
    // stop while the view is there.
    const bool messages = DocumentView(DocKind::Messages) != nullptr;
    actions_[ID_MSG_FIND]->setEnabled(messages);
    actions_[ID_MSG_SAVE]->setEnabled(messages);
}

void CMainFrame::ShowLinkStatus(LinkStatus status) {
    struct Shown {
        const char* text;
        const char* colour;
    };
    // Indexed by the numeric value of LinkStatus, so the rows must keep the order of that enum,
    // and a new status needs a row at its position.
    static const Shown kShown[] = {{"就绪", "palette(window-text)"},
                                   {"正在建立链路…", "rgb(0, 0, 255)"},
                                   {"链路已建立", "rgb(0, 128, 0)"},
                                   {"链路中断，正在重新建立…", "rgb(255, 0, 0)"},
                                   {"正在停止…", "rgb(0, 0, 255)"}};
    // Runs before the text comparison below, so the TLS mark is brought up to date even when the
    // status text stays the same.
    ShowLinkSecurity();
    const Shown& shown = kShown[static_cast<int>(status)];
    QString text = QString::fromUtf8(shown.text);
    const char* colour = shown.colour;
    if (status == LinkStatus::Connecting || status == LinkStatus::Down) {
        // Why the link is not up and when the master tries again.
        const std::string retry = LinkRetryText(control_.LinkRetryState());
        // A retry text replaces the table's text and turns it red, even while Connecting, whose
        // own colour is blue. With no retry text the table row stands.
        if (!retry.empty()) {
            text = QString::fromStdString(retry);
            colour = kShown[static_cast<int>(LinkStatus::Down)].colour;
        }
    }
    // Comparing the text alone is enough: the table's texts all differ, and a retry text is always
    // red, so a change of colour comes with a change of text.
    if (linkLabel_->text() != text) {
        linkLabel_->setText(text);
        linkLabel_->setStyleSheet(QString("color: %1;").arg(colour));
    }
}

void CMainFrame::ShowLockKeys() {
    // Where the platform cannot tell, no lock key is shown at all.
    const std::optional<LockKeys> keys = ReadLockKeys();
    // The order caps, num, scroll must match lockLabels_, which may hold no more labels than this
    // array has entries. Without a reading all three are false.
    const bool on[] = {keys && keys->caps, keys && keys->num, keys && keys->scroll};
    for (size_t i = 0; i < lockLabels_.size(); ++i) {
        lockLabels_[i]->setVisible(keys.has_value());
        lockLabels_[i]->setEnabled(on[i]);
    }
}

void CMainFrame::RefreshTitle() {
    QString title = "Orvo";
    if (const QString document = documents_->CurrentTitle(); !document.isEmpty()) {
        title += QString(" - [%1]").arg(document);
    }
    // The parts are added in a fixed order: with document "A", run text "B" and a secured link the
    // title reads "Orvo - [A] - B - [TLS 已加密]". Outside a run only the document part can follow
    // the name.
    if (run_->Running() && !runningText_.isEmpty()) title += " - " + runningText_;
    if (run_->Running() && !linkSecurity_.isEmpty()) title += " - [TLS 已加密]";
    if (windowTitle() != title) setWindowTitle(title);
}

bool CMainFrame::eventFilter(QObject* watched, QEvent* event) {
    switch (event->type()) {
        case QEvent::KeyRelease: {
            const int key = static_cast<QKeyEvent*>(event)->key();
            if (key == Qt::Key_CapsLock || key == Qt::Key_NumLock || key == Qt::Key_ScrollLock) {
                ShowLockKeys();
            }
            break;
        }
        // A lock key pressed while another application has the focus sends no release here, so the
        // state is read again on return.
        case QEvent::ApplicationActivate:
            ShowLockKeys();
            break;
        default:
            break;
    }
    // The event is passed on in every case; the filter only looks and does not consume key
    // presses.
    return QMainWindow::eventFilter(watched, event);
}

}  // namespace orvo::gui
