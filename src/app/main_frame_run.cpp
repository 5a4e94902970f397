// The main frame's part in a run: the protocol chosen, Start and Stop, a
// capture file read back, and Ping. Each tells the run controller what it
// changed; the actions and the status bar follow its signals.

#include <QComboBox>
#include <QFileInfo>

#include "app/frame_widgets.h"
#include "app/main_frame.h"
#include "app/ping_test.h"
#include "runtime/config_mgr.h"
#include "runtime/wnd_info.h"
#include "session/run_target.h"
#include "views/file_dialog.h"
#include "views/file_filters.h"
#include "views/logger_view.h"
#include "views/resource_ids.h"

namespace orvo::gui {

using namespace ids;

void CMainFrame::OnProtocolSelected(int index) {
    protocolIndex_ = index;
    CWndInfo::SetSelectProtocal(index);
    ShowListNames();
}

void CMainFrame::OnStartTest() {
    // The message view is there before the master runs, so its first frames
    // are not lost; a start refused by the parameter check takes it away again.
    const bool hadMessages = DocumentView(DocKind::Messages) != nullptr;
    if (!hadMessages) documents_->Open(DocKind::Messages);
    validationFailed_ = false;
    captures_.PrepareRun(control_, ProtocolAt(protocolIndex_));
    const bool started = control_.Start(ProtocolAt(protocolIndex_));
    if (!started) captures_.RunStopped();
    if (validationFailed_ && !hadMessages) CloseDocument(DocKind::Messages);
    if (started) {
        // The message view comes to the front, and the welcome page goes.
        CWndInfo::ShowView(VIEW_MESSAGES);
        runningText_ = protocols_->itemText(protocolIndex_);
        if (const std::optional<Protocol> protocol = ProtocolAt(protocolIndex_)) {
            runningText_ += " " + QString::fromStdString(ReadRunTarget(*protocol).Where());
        }
    } else if (!control_.IsRunning()) {
        runningText_.clear();
    }
    run_->Update();
}

void CMainFrame::OnStopTest() {
    CloseCommandDialogs(this);
    // The window never waits for the master: it is told to end, and Start
    // comes back when it has (or when the stop time-out gives up on it).
    if (!control_.BeginStop()) return;
    stopTimer_->start(static_cast<int>(control_.StopTimeout()));
    run_->Update();
}

void CMainFrame::OnMasterEnded(bool force) {
    if (!control_.IsStopping() || !control_.FinishStop(force)) return;
    stopTimer_->stop();
    captures_.RunStopped();
    runningText_.clear();
    run_->Update();
}

void CMainFrame::OnOpenCapture() {
    if (control_.IsRunning() || !run_->Allows(ID_FILE_OPEN_CAPTURE)) return;
    FileDialogRequest request;
    request.filter = file_filters::kCapture;
    const QString path = AskFileName(this, request);
    if (path.isEmpty()) return;
    if (DocumentView(DocKind::Messages) == nullptr) documents_->Open(DocKind::Messages);
    std::function<size_t()> pendingLines;
    if (auto* view = qobject_cast<CLoggerView*>(DocumentView(DocKind::Messages))) {
        pendingLines = view->PendingLinesProbe();
        view->SetSource(QFileInfo(path).fileName());
    }
    if (captures_.Open(path.toStdString(), std::move(pendingLines))) run_->SetReading(true);
}

void CMainFrame::OnPingTest() {
    std::erase_if(consoles_, [](const QPointer<CPingConsole>& c) { return c.isNull(); });
    if (CPingConsole* console = RunPingTest(CConfigMgr::Instance().DeviceAddress())) {
        consoles_.emplace_back(console);
    }
}

}  // namespace orvo::gui
