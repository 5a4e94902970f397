/*
 * Shows posted text in a line view and runs the operator's commands on it. Messages reach
 * HandleBatch from the window's mailbox: while paused they are only tallied, otherwise they join
 * backlog_, from which ShowBacklog moves them into the view's store in slices. A save or copy
 * reads that store on another thread, so ShowBacklog adds nothing until the job is over. Pause,
 * save, copy and the searches call CatchUp before they act, so that they see the whole backlog;
 * pause, resume and clear first drain the mailbox under the old state.
 */
#include "views/logger_view.h"

#include <QAction>
#include <QClipboard>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QStyle>
#include <QTimer>
#include <QToolBar>
#include <QVBoxLayout>
#include <algorithm>
#include <cstdio>

#include "config/tool_settings.h"
#include "platform/local_time.h"
#include "platform/message_box.h"
#include "runtime/config_mgr.h"
#include "runtime/records.h"
#include "runtime/wnd_info.h"
#include "views/command_action.h"
#include "views/dropped_notice.h"
#include "views/file_dialog.h"
#include "views/file_filters.h"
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
constexpr const char* kParseTip = "实时解析报文 (与工具设置中的开关相同)";
constexpr const char* kFindName = "查找报文内容";
constexpr const char* kFindHint = "查找 (F3 下一个, Shift+F3 上一个)";
constexpr const char* kFindCountName = "匹配数";
constexpr const char* kFindCount = "%1 处匹配";
constexpr const char* kFindMany = "%1 处以上";
constexpr const char* kFindNone = "无匹配";
constexpr const char* kFindNext = "查找下一个";
constexpr const char* kFindPrevious = "查找上一个";
// Counting stops here: a needle in nearly every line costs a step per match.
constexpr uint64_t kCountLimit = 100000;
constexpr const char* kNotFound = "未找到匹配项!";
constexpr const char* kSaved = "报文已保存到文件";
constexpr const char* kSaveFailed = "保存报文失败: ";
// OnCopy fills this through snprintf with the MiB limit, the lines copied and the lines asked for;
// order and types must stay in step with the arguments there.
constexpr const char* kCopyCut =
    "报文超过 %u MiB，剪贴板只放入了前 %llu 行 (共 %llu 行)，完整的报文请用保存";
constexpr const char* kSaveName = "report.txt";
// What a Windows text file of a log holds: every line ends in CR LF.
constexpr const char* kLineEnd = "\r\n";
constexpr const char* kDroppedName = "已移除的报文行数";
constexpr const char* kPausedName = "暂停期间未显示的报文行数";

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
        actions_[c.id] = action;
        // The button of 32807 is labelled 解析报文: it is the real-time parsing
        // switch of the tool's settings. Copying stays in the context menu and Ctrl+C.
        if (c.id != ids::ID_MSG_COPY) toolBar_->addAction(action);
    }
    // Shares its number with the copy action but is not put into actions_, so Action() with that
    // number still gives the copy action.
    parseSwitch_ = MakeCommandAction(ids::ID_MSG_COPY, this,
                                     style()->standardIcon(QStyle::SP_FileDialogDetailedView));
    parseSwitch_->setObjectName("parse_switch");
    parseSwitch_->setCheckable(true);
    parseSwitch_->setToolTip(QString::fromUtf8(kParseTip));
    connect(parseSwitch_, &QAction::toggled, this, [](bool on) {
        // toggled also fires when SyncParseSwitch sets the check mark from ParseFlag. The two are
        // equal then, and nothing is saved; only a change by the operator gets through.
        if (on != CConfigMgr::Instance().ParseFlag.load()) CToolSettings::SaveSetting(on);
    });
    toolBar_->addAction(parseSwitch_);
    SyncParseSwitch();
    // Find and save also answer their usual keys while the view has the focus.
    actions_[ids::ID_MSG_FIND]->setShortcut(QKeySequence::Find);
    actions_[ids::ID_MSG_SAVE]->setShortcut(QKeySequence::Save);
    for (QAction* a : {actions_[ids::ID_MSG_FIND], actions_[ids::ID_MSG_SAVE]}) {
        a->setShortcutContext(Qt::WidgetWithChildrenShortcut);
        // The shortcut context counts from the widgets an action was added to. Being on the
        // toolbar alone, it would not answer while the text has the focus.
        addAction(a);
    }
    // Created before the dropped notice and the export, which both take a reference to its store.
    text_ = new CLineView(maxLines, maxBytes, this);
    dropped_ =
        std::make_unique<CDroppedNotice>(toolBar_, text_->Store(), QString::fromUtf8(kDroppedName));
    toolBar_->addSeparator();
    findField_ = new QLineEdit(toolBar_);
    findField_->setObjectName("find_field");
    findField_->setAccessibleName(QString::fromUtf8(kFindName));
    findField_->setPlaceholderText(QString::fromUtf8(kFindHint));
    findField_->setToolTip(QString::fromUtf8(kFindHint));
    findField_->setClearButtonEnabled(true);
    findField_->setMaximumWidth(fontMetrics().horizontalAdvance(QLatin1Char('0')) * 28);
    findField_->installEventFilter(this);
    connect(findField_, &QLineEdit::textChanged, this, &CLoggerView::OnFindEdited);
    connect(findField_, &QLineEdit::returnPressed, this, &CLoggerView::OnFindNext);
    toolBar_->addWidget(findField_);
    findCount_ = new QLabel(toolBar_);
    findCount_->setAccessibleName(QString::fromUtf8(kFindCountName));
    toolBar_->addWidget(findCount_);
    // F3 and Shift+F3 step through the matches wherever the focus is in the view.
    const struct {
        const char* text;
        QKeySequence key;
        void (CLoggerView::*handler)();
    } steps[] = {
        {kFindNext, QKeySequence(Qt::Key_F3), &CLoggerView::OnFindNext},
        {kFindPrevious, QKeySequence(Qt::SHIFT | Qt::Key_F3), &CLoggerView::OnFindPrevious},
    };
    for (const auto& s : steps) {
        auto* action = new QAction(QString::fromUtf8(s.text), this);
        action->setShortcut(s.key);
        action->setShortcutContext(Qt::WidgetWithChildrenShortcut);
        connect(action, &QAction::triggered, this, s.handler);
        addAction(action);
    }

    pausedLabel_ = new QLabel(toolBar_);
    pausedLabel_->setAccessibleName(QString::fromUtf8(kPausedName));
    // A widget in a toolbar is shown and hidden through the action that addWidget returns, not
    // through the widget itself.
    pausedAction_ = toolBar_->addWidget(pausedLabel_);
    pausedAction_->setVisible(false);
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
    // A probe on another thread may have locked the counter just before the view goes; it then
    // reads 0 from the backlog.
    backlogLines_->store(0);
}

uint64_t CLoggerView::LinesDropped() const {
    return dropped_->Count();
}

QLabel* CLoggerView::DroppedLabel() const {
    return dropped_->Label();
}

// The aliasing shared_ptr points at the mailbox but shares the ownership of window_.Shared(), so
// the weak pointer made from it expires with that owner. The returned function captures no pointer
// to the view.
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

// Sorts one batch by the pause state. The mailbox's own count of dropped lines is taken on either
// path: it goes into the pause tally or into the toolbar's dropped notice.
void CLoggerView::HandleBatch(std::vector<WindowMessage>& batch) {
    // Lines that arrive while paused are dropped, not kept for later.
    const uint64_t mailboxDropped = window_.GetMailbox().TakeOldestDropped();
    if (m_nPause != 0) {
        // Lines the mailbox already let go have no text or arrival time left, so only their number
        // is added. The lines of the batch all get the one time read below.
        paused_.AddUndated(mailboxDropped);
        const platform::LocalTimeValue now = platform::LocalTime();
        for (const WindowMessage& m : batch) {
            const auto* line = std::get_if<TextBuffer>(&m.payload);
            if (m.msg == WM_FRAME_TEXT && line != nullptr) paused_.Add(line->text, now);
        }
        pausedLabel_->setText(QString::fromStdString(paused_.StatusText()));
        return;
    }
    uint64_t dropped = mailboxDropped;
    const CLineStore& store = text_->Store();
    for (WindowMessage& m : batch) {
        if (m.msg != WM_FRAME_TEXT) continue;
        auto* line = std::get_if<TextBuffer>(&m.payload);
        if (line == nullptr) continue;
        // backlogBytes_ has to follow every push and pop of backlog_, as the limit below relies on
        // it. The size is read before the text is moved away.
        backlogBytes_ += line->text.size();
        backlog_.push_back(std::move(*line));
    }
    // Lines waiting beyond what the store holds would only push each other
    // out of it: the oldest go now.
    while (backlog_.size() > 1 &&
           (backlog_.size() > store.MaxLines() || backlogBytes_ > store.MaxBytes())) {
        // With room for 3 lines and 5 entries waiting, the two oldest go. The last entry stays
        // even when it alone is over the byte limit.
        const std::string& text = backlog_.front().text;
        // One entry can hold several lines: "a\nb\n" counts as 2, and a text without a line end
        // still counts as 1.
        dropped +=
            std::max<size_t>(1, static_cast<size_t>(std::count(text.begin(), text.end(), '\n')));
        backlogBytes_ -= text.size();
        backlog_.pop_front();
    }
    dropped_->Add(dropped);
    ShowBacklog(kSliceLines);
}

// Moves entries from the front of the backlog into the store. The limit is checked between
// entries, so one with many lines can run past it. If an export is running nothing moves; the
// callbacks of save and copy call this again when they are done.
void CLoggerView::ShowBacklog(size_t limit) {
    // A save or copy reads the store on its own thread: lines wait until it is done.
    if (export_->Busy()) {
        backlogLines_->store(backlog_.size());
        return;
    }
    CLineStore& store = text_->Store();
    size_t lines = 0;
    bool appended = false;
    // The store drops its oldest lines itself when it is full. The difference after the loop is
    // what this slice pushed out, and goes to the dropped notice.
    const uint64_t evicted = store.Evicted();
    while (!backlog_.empty() && lines < limit) {
        const TextBuffer& line = backlog_.front();
        lines += store.AppendText(line.text, static_cast<uint32_t>(line.colour));
        // `line` refers into the deque, so its size is taken off before pop_front destroys it.
        backlogBytes_ -= line.text.size();
        backlog_.pop_front();
        appended = true;
    }
    backlogLines_->store(backlog_.size());
    dropped_->Add(store.Evicted() - evicted);
    // Told once for the whole slice rather than for each entry.
    if (appended) text_->LinesAppended();
    // The flag keeps at most one slice waiting in the event loop, however many batches arrive
    // before it runs. With 50000 one-line entries, turns of 20000, 20000 and 10000 empty the
    // backlog. The timer is bound to the view and does not fire once the view is gone.
    if (!backlog_.empty() && !sliceQueued_) {
        sliceQueued_ = true;
        QTimer::singleShot(0, this, [this] {
            sliceQueued_ = false;
            ShowBacklog(kSliceLines);
        });
    }
}

// Finish has to come first, since ShowBacklog does nothing while an export runs. It waits for the
// job instead of cancelling it, so the caller may block here. Messages still in the mailbox are
// not fetched; a command that needs them calls DrainNow before this.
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
    if (m_nPause == 0) return;
    m_nPause = 0;
    // The hole is marked where it is, in the view and in a file saved from it.
    const std::string missed = paused_.ResumeLine();
    // The note goes through the backlog like any other line, so it lands behind lines that are
    // still waiting and not ahead of them.
    if (!missed.empty()) {
        TextBuffer line = MakeTextLine(missed, COLOR_GREEN);
        backlogBytes_ += line.text.size();
        backlog_.push_back(std::move(line));
        ShowBacklog(kSliceLines);
    }
    // Only now, as ResumeLine needed the tally.
    paused_.Reset();
    pausedAction_->setVisible(false);
    UpdateCommandStates();
}

// The flag changes last. Set any earlier, it would make the drain count lines posted before the
// command as missed instead of queueing them.
void CLoggerView::OnPause() {
    window_.DrainNow();
    CatchUp();
    m_nPause = 1;
    paused_.Reset();
    pausedLabel_->setText(QString::fromStdString(paused_.StatusText()));
    pausedAction_->setVisible(true);
    UpdateCommandStates();
}

void CLoggerView::OnClear() {
    // Lines not shown yet arrived before the command: they go too.
    window_.DrainNow();
    // The count is thrown away: otherwise drops from before the clear would show up in the notice
    // with the next batch.
    window_.GetMailbox().TakeOldestDropped();
    // The worker must be done with the store before ClearText changes it. The job's callback may
    // also show backlog lines, so the backlog is emptied after this.
    export_->Finish();
    backlog_.clear();
    backlogBytes_ = 0;
    backlogLines_->store(0);
    text_->ClearText();
    dropped_->Reset();
    SetSource({});
}

void CLoggerView::OnSave() {
    if (export_->Busy()) return;
    FileDialogRequest request;
    request.save = true;
    request.filter = file_filters::kText;
    // The path is used as the operator gave it: no suffix is added.
    request.fileName = QString::fromUtf8(kSaveName);
    const QString path = AskFileName(this, request);
    if (path.isEmpty()) return;
    // Done after the dialog, so that lines queued while the operator chose a path are in the file
    // too.
    CatchUp();
    const std::string file = path.toStdString();
    // Runs on the GUI thread from Finish, after the worker was joined. The export is no longer
    // busy by then, and ShowBacklog can add the lines that waited.
    export_->Save(file, kLineEnd, [this, file](const CLogExport::Result& r) {
        ShowBacklog(kSliceLines);
        // Tested before ok, because a cancelled save is not ok either and would otherwise be
        // reported as a failure.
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
    // Without a selection the find field takes over: it searches as it is typed.
    if (!(start < end)) {
        findField_->setFocus(Qt::ShortcutFocusReason);
        findField_->selectAll();
        return;
    }
    m_strSearch = text_->SelectedText();
    const CLineStore& store = text_->Store();
    auto match = store.Find(m_strSearch, end);
    // Wraps to the top. When the selection is the only occurrence, this finds it again and it
    // stays selected.
    if (!match) match = store.Find(m_strSearch, store.Begin());
    if (!match) {
        platform::ShowMessageBox(kNotFound);
        return;
    }
    text_->SetSelection(match->begin, match->end);
    // The beginning is made visible last, so that it wins when the whole match does not fit.
    text_->EnsureVisible(match->end);
    text_->EnsureVisible(match->begin);
    text_->setFocus();
}

void CLoggerView::SetSource(const QString& fileName) {
    const QString title = QString::fromUtf8(kTitle);
    setWindowTitle(fileName.isEmpty() ? title : title + QStringLiteral(" - ") + fileName);
}

void CLoggerView::SyncParseSwitch() {
    parseSwitch_->setChecked(CConfigMgr::Instance().ParseFlag.load());
}

bool CLoggerView::event(QEvent* e) {
    // The settings dialog may have changed the switch while the view was hidden.
    if (e->type() == QEvent::Show || e->type() == QEvent::WindowActivate) SyncParseSwitch();
    return QWidget::event(e);
}

void CLoggerView::OnFindEdited() {
    const std::string needle = findField_->text().toStdString();
    // An emptied field takes away the marks and the count but leaves the selection where it is.
    if (needle.empty()) {
        text_->SetHighlight({});
        findCount_->clear();
        return;
    }
    CatchUp();
    // From the caret: the match under it grows as the needle does.
    const CLineStore& store = text_->Store();
    auto match = store.Find(needle, text_->SelectionStart());
    if (!match) match = store.Find(needle, store.Begin());
    ShowFieldMatch(match);
}

// Starts at the end of the selection, so the match just shown is not found again: with matches at
// columns 4 to 6 and 10 to 12 and the first one selected, the search starts at 6 and selects the
// second. Past the last match it goes on from the top.
void CLoggerView::OnFindNext() {
    const std::string needle = findField_->text().toStdString();
    if (needle.empty()) return;
    CatchUp();
    const CLineStore& store = text_->Store();
    auto match = store.Find(needle, text_->SelectionEnd());
    if (!match) match = store.Find(needle, store.Begin());
    ShowFieldMatch(match);
}

// The mirror of OnFindNext: looks before the start of the selection, then back from the end of the
// store.
void CLoggerView::OnFindPrevious() {
    const std::string needle = findField_->text().toStdString();
    if (needle.empty()) return;
    CatchUp();
    const CLineStore& store = text_->Store();
    auto match = store.FindBefore(needle, text_->SelectionStart());
    if (!match) match = store.FindBefore(needle, store.End());
    ShowFieldMatch(match);
}

// The marks and the count are renewed even without a match, so the label can say that there is
// none. The selection and m_strSearch change only when there is one.
void CLoggerView::ShowFieldMatch(const std::optional<LineMatch>& match) {
    const std::string needle = findField_->text().toStdString();
    text_->SetHighlight(needle);
    const uint64_t count = text_->Store().Count(needle, kCountLimit);
    if (count == 0) {
        findCount_->setText(QString::fromUtf8(kFindNone));
    } else {
        // A count of 37 is shown as exact. One that reached kCountLimit only tells where counting
        // stopped, so it uses the "or more" text.
        findCount_->setText(QString::fromUtf8(count < kCountLimit ? kFindCount : kFindMany)
                                .arg(static_cast<qulonglong>(count)));
    }
    if (!match) return;
    m_strSearch = needle;
    text_->SetSelection(match->begin, match->end);
    text_->EnsureVisible(match->end);
    text_->EnsureVisible(match->begin);
}

// Escape in the find field gives the focus back to the text. Returning true keeps the key from the
// field and from the widgets around it.
bool CLoggerView::eventFilter(QObject* watched, QEvent* event) {
    if (watched == findField_ && event->type() == QEvent::KeyPress &&
        static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape) {
        text_->setFocus(Qt::OtherFocusReason);
        return true;
    }
    return QWidget::eventFilter(watched, event);
}

void CLoggerView::OnCopy() {
    if (export_->Busy()) return;
    CatchUp();
    // The selection, or everything when nothing is selected; the caret stays.
    const CLineStore& store = text_->Store();
    // The range is fixed here, before the job starts, so moving the selection during the copy does
    // not change what is copied.
    const bool selected = text_->HasSelection();
    const LinePos from = selected ? text_->SelectionStart() : store.Begin();
    const LinePos to = selected ? text_->SelectionEnd() : store.End();
    export_->Copy(from, to, [this](const CLogExport::Result& r) {
        ShowBacklog(kSliceLines);
        // After a cancelled copy the clipboard keeps what it had.
        if (!r.ok) return;
        QGuiApplication::clipboard()->setText(r.text);
        if (r.cut) {
            char text[256];
            // Variadic arguments are not converted to the format's types, hence the casts. The
            // shift turns the byte limit back into MiB: 16 << 20 gives 16.
            std::snprintf(text, sizeof text, kCopyCut,
                          static_cast<unsigned>(CLogExport::kMaxClipboardBytes >> 20),
                          static_cast<unsigned long long>(r.lines),
                          static_cast<unsigned long long>(r.totalLines));
            platform::ShowMessageBox(text, kTitle, platform::MessageBoxIcon::Information);
        }
    });
}

// The enabled states are those of the moment of the call; an open menu does not follow a later
// pause or resume. The entry without a text stands for the separator.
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
    // popup returns at once while the menu is still open, so the menu has to delete itself when it
    // closes.
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->popup(text_->viewport()->mapToGlobal(pos));
}

}  // namespace orvo::gui
