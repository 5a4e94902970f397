#include "views/logger_view.h"

#include <QAction>
#include <QMenu>
#include <QStyle>
#include <QTimer>
#include <QToolBar>
#include <QVBoxLayout>

#include "views/resource_ids.h"
#include "platform/message_box.h"
#include "runtime/records.h"
#include "runtime/wnd_info.h"
#include "views/command_action.h"
#include "views/file_dialog.h"
#include "views/fonts.h"
#include "views/line_view.h"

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
constexpr const char* kSaveFilter = "文本文件 (*.txt)|*.txt|所有文件 (*.*)|*.*||";
constexpr const char* kSaveName = "report.txt";
// What a Windows text file of a log holds: every line ends in CR LF.
constexpr const char* kLineEnd = "\r\n";

const QColor kBackground(204, 232, 207);
// 225 twips.
constexpr double kFontPoints = 11.25;

}  // namespace

CLoggerView::CLoggerView(QWidget* parent)
    : QWidget(parent),
      window_(VIEW_MESSAGES, this, [this](std::vector<WindowMessage>& b) { HandleBatch(b); }) {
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
    NameToolButtons(toolBar_);

    text_ = new CLineView(kMaxLines, kMaxBytes, this);
    text_->setAccessibleName(QString::fromUtf8(kTitle));
    text_->SetBackground(kBackground);
    QFont font = FontFor(FontFace::Song);
    font.setPointSizeF(kFontPoints);
    text_->setFont(font);
    text_->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(text_, &QWidget::customContextMenuRequested, this, &CLoggerView::ShowContextMenu);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(toolBar_);
    layout->addWidget(text_, 1);
    setFocusProxy(text_);
    UpdateCommandStates();
}

CLoggerView::~CLoggerView() = default;

QAction* CLoggerView::Action(int32_t id) const {
    auto it = actions_.find(id);
    return it != actions_.end() ? it->second : nullptr;
}

void CLoggerView::HandleBatch(std::vector<WindowMessage>& batch) {
    // Lines that arrive while paused are dropped, not kept for later.
    if (m_nPause != 0) return;
    uint64_t dropped = 0;
    for (WindowMessage& m : batch) {
        if (m.msg != WM_FRAME_TEXT) continue;
        auto* line = std::get_if<TextBuffer>(&m.payload);
        if (line == nullptr) continue;
        if (backlog_.size() >= kMaxBacklog) {
            ++dropped;
            continue;
        }
        backlog_.push_back(std::move(*line));
    }
    if (dropped > 0) {
        backlog_.push_back(CWndInfo::MakeTextBuffer(Mailbox::DroppedLinesText(dropped), COLOR_RED));
    }
    ShowBacklog(kSliceLines);
}

void CLoggerView::ShowBacklog(size_t limit) {
    CLineStore& store = text_->Store();
    size_t lines = 0;
    bool appended = false;
    while (!backlog_.empty() && lines < limit) {
        const TextBuffer& line = backlog_.front();
        lines += store.AppendText(line.text, static_cast<uint32_t>(line.colour));
        backlog_.pop_front();
        appended = true;
    }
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
    backlog_.clear();
    text_->ClearText();
}

void CLoggerView::OnSave() {
    FileDialogRequest request;
    request.save = true;
    request.filter = kSaveFilter;
    request.defaultSuffix = QStringLiteral("txt");
    request.fileName = QString::fromUtf8(kSaveName);
    const QString path = AskFileName(this, request);
    if (path.isEmpty()) return;
    CatchUp();
    // A file that cannot be written ends the command silently; success is
    // only reported when every line reached the file.
    if (!text_->Store().WriteFile(path.toStdString(), kLineEnd)) return;
    CWndInfo::PostOutputText(kSaved, COLOR_GREEN);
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
    CatchUp();
    if (text_->HasSelection()) {
        text_->CopySelection();
        return;
    }
    // Nothing selected: everything goes, and the caret stays where it was.
    const LinePos start = text_->SelectionStart();
    text_->SelectAll();
    text_->CopySelection();
    text_->SetSelection(start, start);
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
