#include "views/logger_view.h"

#include <QAction>
#include <QClipboard>
#include <QGuiApplication>
#include <QMenu>
#include <QStyle>
#include <QTimer>
#include <QToolBar>
#include <QVBoxLayout>
#include <algorithm>
#include <cstdio>

#include "config/tool_settings.h"
#include "platform/message_box.h"
#include "runtime/records.h"
#include "runtime/wnd_info.h"
#include "views/command_action.h"
#include "views/dropped_notice.h"
#include "views/file_dialog.h"
#include "views/fonts.h"
#include "views/line_view.h"
#include "views/log_export.h"
#include "views/resource_ids.h"

namespace orvo::gui {
namespace {

constexpr const char* kTitle = "报文窗口";
constexpr const char* kMenuStop = "停止刷新";
constexpr const char* kMenuStart = "启动刷新";
constexpr const char* kMenuClear = "清空报文";
constexpr const char* kMenuCopyAll = "复制全部报文";
constexpr const char* kSelectFirst = "请先选中要查找的文本!";
constexpr const char* kNotFound = "未找到匹配项!";
constexpr const char* kSaved = "报文已保存到文件";
constexpr const char* kSaveFailed = "保存报文失败: ";
constexpr const char* kCopyCut =
    "报文超过 %u MiB，剪贴板只放入了前 %llu 行 (共 %llu 行)，完整的报文请用保存";
constexpr const char* kSaveFilter = "文本文件 (*.txt)|*.txt|所有文件 (*.*)|*.*||";
constexpr const char* kSaveName = "report.txt";
// What a Windows text file of a log holds: every line ends in CR LF.
constexpr const char* kLineEnd = "\r\n";
constexpr const char* kDroppedName = "已移除的报文行数";

const QColor kBackground(204, 232, 207);
// 225 twips.
constexpr double kFontPoints = 11.25;

}  // namespace

CLoggerView::CLoggerView(QWidget* parent)
    : CLoggerView(CToolSettings::LoadMessageViewLimit().lines,
                  CToolSettings::LoadMessageViewLimit().Bytes(), parent) {}

CLoggerView::CLoggerView(size_t maxLines, size_t maxBytes, QWidget* parent)
    : QWidget(parent),
      window_(VIEW_MESSAGES, this, [this](std::vector<WindowMessage>& b) { HandleBatch(b); }) {
    // Nothing posted is refused for lack of room below the view's own limit.
    window_.GetMailbox().KeepNewestText(maxLines, maxBytes);
    setWindowTitle(QString::fromUtf8(kTitle));
    setAccessibleName(QString::fromUtf8(kTitle));

    toolBar_ = new QToolBar(this);
    toolBar_->setIconSize(QSize(24, 24));
    toolBar_->setAccessibleName(QString::fromUtf8(kTitle));
    const struct {
        int32_t id;
        QStyle::StandardPixmap icon;
        void (CLoggerView::*handler)();
    } commands[] = {
        {ids::ID_MSG_RESUME, QStyle::SP_MediaPlay, &CLoggerView::OnResume},
        {ids::ID_MSG_PAUSE, QStyle::SP_MediaPause, &CLoggerView::OnPause},
        {ids::ID_MSG_CLEAR, QStyle::SP_DialogResetButton, &CLoggerView::OnClear},
        {ids::ID_MSG_SAVE, QStyle::SP_DialogSaveButton, &CLoggerView::OnSave},
        {ids::ID_MSG_FIND, QStyle::SP_FileDialogContentsView, &CLoggerView::OnFind},
        {ids::ID_MSG_COPY, QStyle::SP_FileDialogDetailedView, &CLoggerView::OnCopy},
    };
    for (const auto& c : commands) {
        QAction* action = MakeCommandAction(c.id, this, style()->standardIcon(c.icon));
        connect(action, &QAction::triggered, this, c.handler);
        toolBar_->addAction(action);
        actions_[c.id] = action;
    }
    // Find and save also answer their usual keys while the view has the focus.
    actions_[ids::ID_MSG_FIND]->setShortcut(QKeySequence::Find);
    actions_[ids::ID_MSG_SAVE]->setShortcut(QKeySequence::Save);
    for (QAction* a : {actions_[ids::ID_MSG_FIND], actions_[ids::ID_MSG_SAVE]}) {
        a->setShortcutContext(Qt::WidgetWithChildrenShortcut);
        addAction(a);
    }
    text_ = new CLineView(maxLines, maxBytes, this);
    dropped_ =
        std::make_unique<CDroppedNotice>(toolBar_, text_->Store(), QString::fromUtf8(kDroppedName));
    NameToolButtons(toolBar_);

    text_->setAccessibleName(QString::fromUtf8(kTitle));
    text_->SetBackground(kBackground);
    QFont font = FontFor(FontFace::Song);
    font.setPointSizeF(kFontPoints);
    text_->setFont(font);
    text_->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(text_, &QWidget::customContextMenuRequested, this, &CLoggerView::ShowContextMenu);

    export_ = new CLogExport(this, text_->Store());

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(toolBar_);
    layout->addWidget(text_, 1);
    setFocusProxy(text_);
    UpdateCommandStates();
}

CLoggerView::~CLoggerView() {
    backlogLines_->store(0);
}

uint64_t CLoggerView::LinesDropped() const {
    return dropped_->Count();
}

QLabel* CLoggerView::DroppedLabel() const {
    return dropped_->Label();
}

std::function<size_t()> CLoggerView::PendingLinesProbe() const {
    // The inbox outlives the view only while a post to it is in flight; the
    // probe holds neither alive.
    std::weak_ptr<Mailbox> inbox(std::shared_ptr<Mailbox>(window_.Shared(), &window_.GetMailbox()));
    std::weak_ptr<std::atomic<size_t>> backlog = backlogLines_;
    return [inbox, backlog]() -> size_t {
        const std::shared_ptr<Mailbox> mailbox = inbox.lock();
        const std::shared_ptr<std::atomic<size_t>> lines = backlog.lock();
        if (!mailbox || !lines) return 0;
        return mailbox->PendingCount() + lines->load();
    };
}

QAction* CLoggerView::Action(int32_t id) const {
    auto it = actions_.find(id);
    return it != actions_.end() ? it->second : nullptr;
}

void CLoggerView::HandleBatch(std::vector<WindowMessage>& batch) {
    // Lines that arrive while paused are dropped, not kept for later.
    const uint64_t mailboxDropped = window_.GetMailbox().TakeOldestDropped();
    if (m_nPause != 0) return;
    uint64_t dropped = mailboxDropped;
    const CLineStore& store = text_->Store();
    for (WindowMessage& m : batch) {
        if (m.msg != WM_FRAME_TEXT) continue;
        auto* line = std::get_if<TextBuffer>(&m.payload);
        if (line == nullptr) continue;
        backlogBytes_ += line->text.size();
        backlog_.push_back(std::move(*line));
    }
    // Lines waiting beyond what the store holds would only push each other
    // out of it: the oldest go now.
    while (backlog_.size() > 1 &&
           (backlog_.size() > store.MaxLines() || backlogBytes_ > store.MaxBytes())) {
        const std::string& text = backlog_.front().text;
        dropped +=
            std::max<size_t>(1, static_cast<size_t>(std::count(text.begin(), text.end(), '\n')));
        backlogBytes_ -= text.size();
        backlog_.pop_front();
    }
    dropped_->Add(dropped);
    ShowBacklog(kSliceLines);
}

void CLoggerView::ShowBacklog(size_t limit) {
    // A save or copy reads the store on its own thread: lines wait until it is done.
    if (export_->Busy()) {
        backlogLines_->store(backlog_.size());
        return;
    }
    CLineStore& store = text_->Store();
    size_t lines = 0;
    bool appended = false;
    const uint64_t evicted = store.Evicted();
    while (!backlog_.empty() && lines < limit) {
        const TextBuffer& line = backlog_.front();
        lines += store.AppendText(line.text, static_cast<uint32_t>(line.colour));
        backlogBytes_ -= line.text.size();
        backlog_.pop_front();
        appended = true;
    }
    backlogLines_->store(backlog_.size());
    dropped_->Add(store.Evicted() - evicted);
    if (appended) text_->LinesAppended();
    if (!backlog_.empty() && !sliceQueued_) {
        sliceQueued_ = true;
        QTimer::singleShot(0, this, [this] {
            sliceQueued_ = false;
            ShowBacklog(kSliceLines);
        });
    }
}

void CLoggerView::CatchUp() {
    export_->Finish();
    ShowBacklog(SIZE_MAX);
}

void CLoggerView::UpdateCommandStates() {
    actions_[ids::ID_MSG_RESUME]->setEnabled(m_nPause == 1);
    actions_[ids::ID_MSG_PAUSE]->setEnabled(m_nPause == 0);
}

// Lines posted before the command count as arrived before it: the pending
// batch is handled under the old flag first.
void CLoggerView::OnResume() {
    window_.DrainNow();
    m_nPause = 0;
    UpdateCommandStates();
}

void CLoggerView::OnPause() {
    window_.DrainNow();
    CatchUp();
    m_nPause = 1;
    UpdateCommandStates();
}

void CLoggerView::OnClear() {
    // Lines not shown yet arrived before the command: they go too.
    window_.DrainNow();
    window_.GetMailbox().TakeOldestDropped();
    export_->Finish();
    backlog_.clear();
    backlogBytes_ = 0;
    backlogLines_->store(0);
    text_->ClearText();
    dropped_->Reset();
}

void CLoggerView::OnSave() {
    if (export_->Busy()) return;
    FileDialogRequest request;
    request.save = true;
    request.filter = kSaveFilter;
    // The path is used as the operator gave it: no suffix is added.
    request.fileName = QString::fromUtf8(kSaveName);
    const QString path = AskFileName(this, request);
    if (path.isEmpty()) return;
    CatchUp();
    const std::string file = path.toStdString();
    export_->Save(file, kLineEnd, [this, file](const CLogExport::Result& r) {
        ShowBacklog(kSliceLines);
        if (r.cancelled) return;
        if (!r.ok) {
            platform::ShowMessageBox(std::string(kSaveFailed) + file + "\n" + r.error, kTitle,
                                     platform::MessageBoxIcon::Warning);
            return;
        }
        // Success is only reported when every line reached the file.
        CWndInfo::PostOutputText(std::string(kSaved) + " " + file, COLOR_GREEN);
    });
}

void CLoggerView::OnFind() {
    CatchUp();
    const LinePos start = text_->SelectionStart();
    const LinePos end = text_->SelectionEnd();
    if (start < end) m_strSearch = text_->SelectedText();
    if (m_strSearch.empty()) {
        platform::ShowMessageBox(kSelectFirst);
        return;
    }
    const CLineStore& store = text_->Store();
    auto match = store.Find(m_strSearch, end);
    if (!match) match = store.Find(m_strSearch, store.Begin());
    if (!match) {
        platform::ShowMessageBox(kNotFound);
        return;
    }
    text_->SetSelection(match->begin, match->end);
    text_->EnsureVisible(match->end);
    text_->EnsureVisible(match->begin);
    text_->setFocus();
}

void CLoggerView::OnCopy() {
    if (export_->Busy()) return;
    CatchUp();
    // The selection, or everything when nothing is selected; the caret stays.
    const CLineStore& store = text_->Store();
    const bool selected = text_->HasSelection();
    const LinePos from = selected ? text_->SelectionStart() : store.Begin();
    const LinePos to = selected ? text_->SelectionEnd() : store.End();
    export_->Copy(from, to, [this](const CLogExport::Result& r) {
        ShowBacklog(kSliceLines);
        if (!r.ok) return;
        QGuiApplication::clipboard()->setText(r.text);
        if (r.cut) {
            char text[256];
            std::snprintf(text, sizeof text, kCopyCut,
                          static_cast<unsigned>(CLogExport::kMaxClipboardBytes >> 20),
                          static_cast<unsigned long long>(r.lines),
                          static_cast<unsigned long long>(r.totalLines));
            platform::ShowMessageBox(text, kTitle, platform::MessageBoxIcon::Information);
        }
    });
}

QMenu* CLoggerView::CreateContextMenu(QWidget* parent) {
    auto* menu = new QMenu(parent);
    menu->setAccessibleName(QString::fromUtf8(kTitle));
    const struct {
        const char* text;
        int32_t id;
        void (CLoggerView::*handler)();
        bool enabled;
    } items[] = {
        {kMenuStop, ids::ID_MSG_PAUSE, &CLoggerView::OnPause, m_nPause == 0},
        {kMenuStart, ids::ID_MSG_RESUME, &CLoggerView::OnResume, m_nPause == 1},
        {nullptr, 0, nullptr, true},
        {kMenuClear, ids::ID_MSG_CLEAR, &CLoggerView::OnClear, true},
        {kMenuCopyAll, ids::ID_MSG_COPY, &CLoggerView::OnCopy, true},
    };
    for (const auto& item : items) {
        if (item.text == nullptr) {
            menu->addSeparator();
            continue;
        }
        QAction* action = menu->addAction(QString::fromUtf8(item.text));
        action->setData(item.id);
        action->setEnabled(item.enabled);
        connect(action, &QAction::triggered, this, item.handler);
    }
    return menu;
}

void CLoggerView::ShowContextMenu(const QPoint& pos) {
    QMenu* menu = CreateContextMenu(this);
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->popup(text_->viewport()->mapToGlobal(pos));
}

}  // namespace orvo::gui
