/*
 * Runs a point check for one protocol: it imports a list, feeds incoming updates to the check,
 * lets the user mark the rows and exports the record. CPointCheckView owns the check, while its
 * models and filter hold references to that same object. Nearly every change goes through
 * RowsChanged, which takes the pending rows from the check, passes them to the models, marks the
 * counts for renewal and starts the save timer. A running save timer therefore means changes that
 * are not written yet. The state is written on another thread, each write waiting for the one
 * before it.
 */
#include "views/point_check_view.h"

#include <QAbstractButton>
#include <QAction>
#include <QComboBox>
#include <QGroupBox>
#include <QHeaderView>
#include <QInputDialog>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QSplitter>
#include <QStyle>
#include <QTableView>
#include <QTimer>
#include <QToolBar>
#include <QVBoxLayout>
#include <algorithm>
#include <array>

#include "config/point_descriptions.h"
#include "config/tool_settings.h"
#include "platform/message_box.h"
#include "report/check_record.h"
#include "report/report_pdf.h"
#include "runtime/protocol.h"
#include "runtime/records.h"
#include "runtime/wnd_info.h"
#include "views/command_action.h"
#include "views/file_dialog.h"
#include "views/fonts.h"
#include "views/point_check_model.h"
#include "views/resource_ids.h"

namespace orvo::gui {
namespace {

// Pairs of a label and its patterns divided by "|", several patterns by ";", and "||" at the end.
constexpr const char* kListFilter =
    "点表 (*.xlsx *.csv)|*.xlsx;*.csv|Excel 文件 (*.xlsx)|*.xlsx|CSV文件 (*.csv)|*.csv|"
    "所有文件 (*.*)|*.*||";
constexpr const char* kRecordFilter =
    "Excel 文件 (*.xlsx)|*.xlsx|PDF 文件 (*.pdf)|*.pdf|CSV文件 (*.csv)|*.csv||";
constexpr const char* kImported = "已导入点表 %1，共 %2 点";
constexpr const char* kUnreadable = "点表无法读取: ";
constexpr const char* kCannotImport = "无法导入点表 ";
constexpr const char* kExported = "对点记录已导出: ";
constexpr const char* kRestartQuestion = "清除所有点的值、标记与备注，重新开始对点？";
constexpr const char* kNoteTitle = "备注";
constexpr const char* kNoteLabel = "备注：";
constexpr const char* kNotAControl = "所选的点不是遥控点";
constexpr const char* kEngineerTitle = "对点记录";
constexpr const char* kEngineerLabel = "调试人员：";
// The state is written this long after the last change.
constexpr int kSaveDelayMs = 2000;

}  // namespace

// Builds the check before the models that refer to it, then the widgets and timers, and last loads
// the stored list and state, when everything StartCheck reaches exists.
CPointCheckView::CPointCheckView(std::string masterKey, const QString& title, KindBases bases,
                                 QWidget* parent)
    : QWidget(parent),
      masterKey_(std::move(masterKey)),
      bases_(bases),
      check_(std::make_unique<CPointCheck>()) {
    setWindowTitle("对点 - " + title);
    setAccessibleName(windowTitle());

    // The models keep a reference to *check_. The object must stay the same for the life of the
    // view, so StartCheck assigns a new check into it and does not replace the pointer.
    model_ = new CPointCheckModel(*check_, this);
    filter_ = new CPointCheckFilter(*check_, this);
    filter_->setSourceModel(model_);
    unlistedModel_ = new CUnlistedModel(*check_, this);

    // Comes after filter_ is made, because the combo boxes and the search field connected in there
    // act on it, and before the layout, which takes toolBar_.
    BuildToolBar();

    auto makeTable = [this](const char* name) {
        auto* table = new QTableView(this);
        table->setAccessibleName(QString::fromUtf8(name));
        table->setFont(FontFor(FontFace::Courier));
        table->setEditTriggers(QAbstractItemView::NoEditTriggers);
        table->setSelectionBehavior(QAbstractItemView::SelectRows);
        table->setWordWrap(false);
        QHeaderView* rows = table->verticalHeader();
        rows->hide();
        // Fixed row heights spare the view from measuring each row of a long list.
        rows->setSectionResizeMode(QHeaderView::Fixed);
        rows->setDefaultSectionSize(table->fontMetrics().height() + 6);
        table->horizontalHeader()->setStretchLastSection(true);
        // The table's corner button selects every row.
        for (auto* corner : table->findChildren<QAbstractButton*>()) {
            corner->setAccessibleName("全选");
        }
        return table;
    };
    table_ = makeTable("对点表");
    table_->setModel(filter_);
    // One width per column, in the order of CPointCheckModel::Column.
    const int widths[CPointCheckModel::COL_COUNT] = {60, 50,  60, 70,  200, 110,
                                                     60, 170, 70, 150, 200};
    for (int c = 0; c < CPointCheckModel::COL_COUNT; ++c) table_->setColumnWidth(c, widths[c]);
    // The keys are watched on this table alone; unlisted_ has no marks or notes to set.
    table_->installEventFilter(this);
    unlisted_ = makeTable("点表外");
    unlisted_->setModel(unlistedModel_);

    auto* outside = new QGroupBox("点表外", this);
    outside->setAccessibleName("点表外");
    auto* outsideLayout = new QVBoxLayout(outside);
    outsideLayout->setContentsMargins(2, 2, 2, 2);
    outsideLayout->addWidget(unlisted_);
    auto* split = new QSplitter(Qt::Vertical, this);
    split->setAccessibleName("对点");
    split->addWidget(table_);
    split->addWidget(outside);
    split->setStretchFactor(0, 4);
    split->setStretchFactor(1, 1);

    counts_ = new QLabel(this);
    counts_->setAccessibleName("对点计数");
    counts_->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(2);
    layout->addWidget(toolBar_);
    layout->addWidget(counts_);
    layout->addWidget(split, 1);

    saveTimer_ = new QTimer(this);
    saveTimer_->setSingleShot(true);
    saveTimer_->setInterval(kSaveDelayMs);
    connect(saveTimer_, &QTimer::timeout, this, [this] { SaveState(); });
    // Feedback time-outs, and the counts at most four times a second.
    tickTimer_ = new QTimer(this);
    tickTimer_->setInterval(250);
    connect(tickTimer_, &QTimer::timeout, this, [this] {
        // Tick gives the check the present time, and the rows this changes are then passed on
        // without a highlight, because no value came in for them.
        check_->Tick(CheckNowMs());
        RowsChanged(false);
        if (countsDirty_) UpdateCounts();
    });
    tickTimer_->start();

    // The default way to ask for a note. No value means cancelled, which differs from an empty
    // text: that one is accepted and replaces the note.
    askNote_ = [this](const QString& current) -> std::optional<QString> {
        bool ok = false;
        const QString text =
            QInputDialog::getText(this, kNoteTitle, kNoteLabel, QLineEdit::Normal, current, &ok);
        if (!ok) return std::nullopt;
        return text;
    };

    // The list and the check's state kept with the protocol.
    PointList list;
    if (LoadPointList(PointListPath(masterKey_), list)) {
        // StartCheck has to come first: it puts a new check in place, which would discard a state
        // loaded before it. Since the state is read after StartCheck has filled the tables, they
        // are filled again. Rows still pending are then taken and dropped, because the tables show
        // them already.
        StartCheck(list);
        check_->Load(CPointCheck::StatePath(masterKey_));
        model_->Reload();
        unlistedModel_->Refresh();
        check_->TakeChangedRows();
    }
    UpdateCounts();
}

// Writes what the save timer was still holding back and waits until it is on its way out of the
// writing thread, so closing the view does not lose the last marks.
CPointCheckView::~CPointCheckView() {
    if (saveTimer_->isActive()) SaveState();
    WaitForSave();
}

void CPointCheckView::BuildToolBar() {
    toolBar_ = new QToolBar(this);
    toolBar_->setAccessibleName("对点工具栏");
    toolBar_->setIconSize(QSize(16, 16));
    toolBar_->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    const struct {
        int32_t id;
        QStyle::StandardPixmap icon;
        void (CPointCheckView::*handler)();
    } commands[] = {
        // Space, Delete and Enter act in the table itself (eventFilter), not
        // as shortcuts: typed into the search they are text.
        {ids::ID_CHECK_IMPORT, QStyle::SP_DialogOpenButton, &CPointCheckView::OnImport},
        {ids::ID_CHECK_EXPORT, QStyle::SP_DialogSaveButton, &CPointCheckView::OnExport},
        {ids::ID_CHECK_CONFIRM, QStyle::SP_DialogApplyButton, &CPointCheckView::ConfirmSelected},
        {ids::ID_CHECK_WRONG, QStyle::SP_DialogCancelButton, &CPointCheckView::MarkSelectedWrong},
        {ids::ID_CHECK_NOTE, QStyle::SP_FileDialogContentsView, &CPointCheckView::EditNote},
        {ids::ID_CHECK_CONTROL, QStyle::SP_MediaPlay, &CPointCheckView::ControlSelected},
        {ids::ID_CHECK_RESTART, QStyle::SP_BrowserReload, &CPointCheckView::Restart},
    };
    // Each command gets its action from the table above and is kept under its id for Action. The
    // separators divide the file commands, the marks, and the rest.
    for (const auto& c : commands) {
        QAction* action = MakeCommandAction(c.id, this, style()->standardIcon(c.icon));
        connect(action, &QAction::triggered, this, c.handler);
        toolBar_->addAction(action);
        actions_[c.id] = action;
        if (c.id == ids::ID_CHECK_EXPORT || c.id == ids::ID_CHECK_NOTE) toolBar_->addSeparator();
    }
    toolBar_->addSeparator();
    stateFilter_ = new QComboBox(toolBar_);
    stateFilter_->setAccessibleName("按状态筛选");
    // The number the filter compares travels as the item's data, with -1 for no restriction, so
    // the filter does not depend on the item's position.
    stateFilter_->addItem("全部状态", -1);
    for (int s = 0; s < kCheckStateCount; ++s) {
        stateFilter_->addItem(QString::fromUtf8(CheckStateText(static_cast<CheckState>(s))), s);
    }
    kindFilter_ = new QComboBox(toolBar_);
    kindFilter_->setAccessibleName("按类型筛选");
    kindFilter_->addItem("全部类型", -1);
    for (int k = 0; k < kPointKindCount; ++k) {
        kindFilter_->addItem(QString::fromUtf8(PointKindLabel(k)), k);
    }
    search_ = new QLineEdit(toolBar_);
    search_->setAccessibleName("搜索");
    search_->setPlaceholderText("搜索名称、点号或地址");
    search_->setClearButtonEnabled(true);
    search_->setMaximumWidth(220);
    // Connected after the items are added: the first item put into an empty combo box becomes
    // current and would signal a change. The filter starts at -1 for both, which agrees with the
    // first items.
    connect(stateFilter_, &QComboBox::currentIndexChanged, this,
            [this] { filter_->SetState(stateFilter_->currentData().toInt()); });
    connect(kindFilter_, &QComboBox::currentIndexChanged, this,
            [this] { filter_->SetKind(kindFilter_->currentData().toInt()); });
    connect(search_, &QLineEdit::textChanged, this,
            [this](const QString& t) { filter_->SetSearch(t); });
    toolBar_->addWidget(stateFilter_);
    toolBar_->addWidget(kindFilter_);
    toolBar_->addWidget(search_);
    NameToolButtons(toolBar_);
    // Qt's own button for the tools a narrow window cannot show.
    if (auto* more = toolBar_->findChild<QWidget*>("qt_toolbar_ext_button")) {
        // This is an internal object name of Qt, so the button may not be found, and the toolbar
        // then works without the accessible name.
        more->setAccessibleName("更多工具");
    }
}

QAction* CPointCheckView::Action(int32_t id) const {
    // An id that has no command in this view gives null.
    auto it = actions_.find(id);
    return it != actions_.end() ? it->second : nullptr;
}

void CPointCheckView::SetNamesListener(
    std::function<void(const std::array<DescriptionMap, kPointKindCount>&)> listener) {
    namesListener_ = std::move(listener);
    // Called at once with the present names: the constructor may have loaded a list before anybody
    // could listen. Later lists are reported by StartCheck.
    if (namesListener_) namesListener_(list_.Names());
}

// Begins an empty check over the list and tells everything that depends on it: the tables, the
// names listener and the counts. Earlier values, marks and notes are gone afterwards unless the
// caller loads them.
void CPointCheckView::StartCheck(const PointList& list) {
    list_ = list;
    *check_ = CPointCheck(list_, bases_);
    // The assignment above replaced the whole check, its time-out included, so the setting is
    // applied afterwards.
    check_->SetFeedbackTimeout(CToolSettings::LoadPointCheckSetting().feedbackTimeoutS);
    model_->Reload();
    unlistedModel_->Refresh();
    if (namesListener_) namesListener_(list_.Names());
    countsDirty_ = true;
}

// All updates of a batch count as arriving at the same moment, and the tables are told once at the
// end, not once per update.
void CPointCheckView::ApplyBatch(const Batch& batch) {
    if (batch.empty()) return;
    const int64_t now = CheckNowMs();
    for (const auto& [update, posts] : batch) check_->Observe(*update, now, posts);
    RowsChanged(true);
}

void CPointCheckView::RowsChanged(bool flash) {
    const std::vector<int> rows = check_->TakeChangedRows();
    // Both are taken before the test: skipping this one when rows have changed would leave its
    // mark standing for the next call.
    const bool unlisted = check_->TakeUnlistedChanged();
    if (rows.empty() && !unlisted) return;
    model_->RowsChanged(rows, flash);
    if (unlisted) unlistedModel_->Refresh();
    // The counts are not computed here, since that passes over every row; the tick does it within
    // a quarter of a second.
    countsDirty_ = true;
    // A running timer is not restarted, so a steady stream of values cannot put the save off for
    // ever: it comes kSaveDelayMs after the first unsaved change.
    if (!saveTimer_->isActive()) saveTimer_->start();
}

void CPointCheckView::UpdateCounts() {
    countsDirty_ = false;
    counts_->setText(CountsText());
}

// Counts the rows by kind and state in one pass. A kind with 10 listed points of which 4 are
// confirmed reads "4/10 已确认" after its label; kinds without points are left out. Then come the
// totals of three states over all kinds and the number of points outside the list.
QString CPointCheckView::CountsText() const {
    std::array<std::array<int, kCheckStateCount>, kPointKindCount> counts{};
    std::array<int, kPointKindCount> listed{};
    for (const CheckRow& r : check_->Rows()) {
        // The kind indexes the arrays directly, so it must lie between 0 and kPointKindCount - 1.
        const auto kind = static_cast<size_t>(r.listed.kind);
        ++listed[kind];
        ++counts[kind][static_cast<size_t>(r.State())];
    }
    QStringList parts;
    std::array<int, kCheckStateCount> total{};
    for (int k = 0; k < kPointKindCount; ++k) {
        for (int s = 0; s < kCheckStateCount; ++s) total[s] += counts[k][s];
        if (listed[k] == 0) continue;
        parts << QString("%1 %2/%3 已确认")
                     .arg(QString::fromUtf8(PointKindLabel(k)))
                     .arg(counts[k][static_cast<size_t>(CheckState::Confirmed)])
                     .arg(listed[k]);
    }
    for (CheckState s : {CheckState::Unseen, CheckState::Wrong, CheckState::OutOfRange}) {
        parts << QString("%1 %2")
                     .arg(QString::fromUtf8(CheckStateText(s)))
                     .arg(total[static_cast<size_t>(s)]);
    }
    parts << QString("点表外 %1").arg(check_->Unlisted().size());
    return parts.join("  ");
}

// The selected rows as row numbers of the check, in ascending order, or the current row when
// nothing is selected. Without the mapping a filter would lead to the wrong points: with the first
// two rows hidden, row 0 of the table is row 2 of the check.
std::vector<int> CPointCheckView::SelectedRows() const {
    std::vector<int> rows;
    if (table_->selectionModel() == nullptr) return rows;
    for (const QModelIndex& index : table_->selectionModel()->selectedRows()) {
        rows.push_back(filter_->mapToSource(index).row());
    }
    if (rows.empty() && table_->currentIndex().isValid()) {
        rows.push_back(filter_->mapToSource(table_->currentIndex()).row());
    }
    std::sort(rows.begin(), rows.end());
    return rows;
}

// The rows are collected before the first one is changed, and the tables hear of it after the
// loop. A confirmed row may leave the state filter then, which no longer disturbs the rows to be
// marked.
void CPointCheckView::ConfirmSelected() {
    const int64_t now = CheckNowMs();
    for (int row : SelectedRows()) check_->Confirm(row, now);
    RowsChanged(false);
}

void CPointCheckView::MarkSelectedWrong() {
    const int64_t now = CheckNowMs();
    for (int row : SelectedRows()) check_->MarkWrong(row, {}, now);
    RowsChanged(false);
}

// The dialog starts from the note of the first selected row, and the answer replaces the note of
// every selected row. Cancelling changes none of them.
void CPointCheckView::EditNote() {
    const std::vector<int> rows = SelectedRows();
    if (rows.empty() || !askNote_) return;
    const QString current = QString::fromStdString(check_->Rows()[rows.front()].note);
    const std::optional<QString> note = askNote_(current);
    if (!note) return;
    for (int row : rows) check_->SetNote(row, note->toStdString());
    RowsChanged(false);
}

void CPointCheckView::ControlSelected() {
    const std::vector<int> rows = SelectedRows();
    // Exactly one row of kind 3 is accepted, since a control goes to a single point; no row,
    // several rows or another kind give the same message.
    if (rows.size() != 1 || check_->Rows()[rows.front()].listed.kind != 3) {
        platform::ShowMessageBox(kNotAControl, "遥控", platform::MessageBoxIcon::Information);
        return;
    }
    // The check is told which row is controlled before the request goes out. What this changes in
    // the row reaches the table with the next tick.
    check_->ControlSent(rows.front());
    if (requestControl_) requestControl_(check_->Rows()[rows.front()].listed.point);
}

// After the user agrees, clears the check but keeps the list. The pending changes are dropped
// because Reload has shown every row anew, and the cleared state is written at once, without the
// usual delay.
void CPointCheckView::Restart() {
    if (platform::ShowMessageBox(kRestartQuestion, "对点", platform::MessageBoxIcon::Question,
                                 platform::MessageBoxButtons::YesNo) !=
        platform::MessageBoxResult::Yes) {
        return;
    }
    check_->Reset();
    model_->Reload();
    unlistedModel_->Refresh();
    check_->TakeChangedRows();
    check_->TakeUnlistedChanged();
    UpdateCounts();
    SaveState();
}

// Reads the table file, finds out which columns hold what, and replaces the list and the check
// with the result. Until SavePointList nothing has been changed, so a file that cannot be read, a
// declined mapping or a missing heading leaves the present check as it was.
bool CPointCheckView::ImportList(const QString& path) {
    const std::string file = path.toStdString();
    xlsx::Workbook book;
    std::string error;
    if (!ReadTableFile(file, book, error)) {
        CWndInfo::PostOutputText(kCannotImport + file + ": " + error, COLOR_RED);
        return false;
    }
    const std::string layout = LayoutKey(book);
    PointListMapping mapping;
    // Files of the same layout reuse the mapping the user settled before; otherwise one is
    // detected from the headings. Either is a proposal that askMapping_ may alter, and the answer
    // is remembered for the layout. Without askMapping_ the proposal is used as it stands and not
    // remembered.
    if (auto remembered = RememberedMapping(layout)) {
        mapping = *remembered;
    } else {
        mapping = DetectMapping(book);
    }
    if (askMapping_) {
        if (!askMapping_(path, book, bases_, mapping)) return false;
        RememberMapping(layout, mapping);
    }
    if (mapping.sheets.empty()) {
        CWndInfo::PostOutputText(
            kCannotImport + file + ": 没有找到表头：需要“名称”和“点号”或“地址”列", COLOR_RED);
        return false;
    }
    PointList list = ReadPointList(book, mapping, bases_);
    list.source = file;
    // Problems in the list are reported one by one but do not stop the import; the points that
    // were read are used.
    for (const ListProblem& p : list.problems) {
        CWndInfo::PostOutputText(kUnreadable + p.Text(), COLOR_RED);
    }
    SavePointList(PointListPath(masterKey_), list);
    StartCheck(list);
    // Writes the new check under the same path as the old one, so that the next start does not
    // combine the new list with the former marks.
    SaveState();
    CWndInfo::PostOutputText(QString(kImported).arg(path).arg(list.points.size()).toStdString(),
                             COLOR_GREEN);
    UpdateCounts();
    return true;
}

bool CPointCheckView::ExportRecord(const QString& path) {
    const std::string file = path.toStdString();
    Protocol protocol = Protocol::Iec104;
    // The protocol is the one whose dataKey equals masterKey_; with no match it stays Iec104.
    for (const ProtocolNames& n : kProtocolNames) {
        if (n.dataKey == masterKey_) protocol = n.protocol;
    }
    report::CheckRecordInfo info = report::RecordInfoOf(protocol, list_.source);
    std::string error;
    if (!report::WriteCheckRecord(*check_, info, file, error)) {
        ReportExportFailure(file, error);
        return false;
    }
    CWndInfo::PostOutputText(kExported + file, COLOR_GREEN);
    return true;
}

// Hands the present state to a thread for writing and returns without waiting for the disk.
// Stopping the timer first marks the changes as taken care of. A check without rows writes
// nothing, and the file stays as it is.
void CPointCheckView::SaveState() {
    saveTimer_->stop();
    if (check_->Rows().empty()) return;
    // The captures are evaluated here, on the calling thread, so the text is complete before the
    // check changes again and the writing thread does not touch check_. The earlier future moves
    // into the task: two writes cannot overlap or finish in the wrong order, and assigning over a
    // future still running from std::async would block this thread until it ended.
    writing_ = std::async(std::launch::async,
                          [path = CPointCheck::StatePath(masterKey_), text = check_->Serialize(),
                           before = std::move(writing_)]() mutable {
                              if (before.valid()) before.wait();
                              return CPointCheck::WriteState(path, text);
                          });
}

void CPointCheckView::WaitForSave() {
    // Waiting for the latest write is enough, since it has itself waited for the one before.
    if (writing_.valid()) writing_.wait();
}

void CPointCheckView::OnImport() {
    FileDialogRequest request;
    request.filter = kListFilter;
    const QString path = AskFileName(this, request);
    if (!path.isEmpty()) ImportList(path);
}

// Cancelling either the name or the file dialog ends the export with no file written.
void CPointCheckView::OnExport() {
    // The engineer named on the record: asked once, then remembered.
    PointCheckSetting setting = CToolSettings::LoadPointCheckSetting();
    if (setting.engineer.empty()) {
        bool ok = false;
        const QString name =
            QInputDialog::getText(this, kEngineerTitle, kEngineerLabel, QLineEdit::Normal, {}, &ok);
        if (!ok) return;
        // A name left blank is stored as empty, so the question comes again at the next export.
        setting.engineer = name.trimmed().toStdString();
        CToolSettings::SavePointCheckSetting(setting);
    }
    FileDialogRequest request;
    request.save = true;
    request.filter = kRecordFilter;
    request.defaultSuffix = QStringLiteral("xlsx");
    request.fileName = QStringLiteral("对点记录.xlsx");
    const QString path = AskFileName(this, request);
    if (path.isEmpty()) return;
    if (report::IsPdfPath(path.toStdString())) report::EnsureGuiApplication();
    ExportRecord(path);
}

bool CPointCheckView::eventFilter(QObject* watched, QEvent* event) {
    if (watched == table_ && event->type() == QEvent::KeyPress) {
        auto* key = static_cast<QKeyEvent*>(event);
        // Keys with Ctrl, Shift or Alt go on to the table, which uses them for selecting. The
        // keypad modifier is let through because Enter and Delete on the number pad carry it.
        if (key->modifiers() == Qt::NoModifier || key->modifiers() == Qt::KeypadModifier) {
            switch (key->key()) {
                case Qt::Key_Space:
                    ConfirmSelected();
                    // Returning true keeps the key from the table, which would otherwise also act
                    // on it, as Space does on the selection.
                    return true;
                case Qt::Key_Delete:
                    MarkSelectedWrong();
                    return true;
                case Qt::Key_Return:
                case Qt::Key_Enter:
                    EditNote();
                    return true;
                default:
                    break;
            }
        }
    }
    return QWidget::eventFilter(watched, event);
}

}  // namespace orvo::gui
