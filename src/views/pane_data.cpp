/*
 * Builds a tabbed set of point tables, one per point kind, and keeps them filled from posted
 * window messages. A tab's index is the kind and also indexes tables_, models_, listNames_ and
 * shown_, so the kind alone leads to everything a method needs. RebuildTable merges the point
 * list's names with the loaded descriptions into shown_, and later updates are applied with that
 * merged map, so a load or a new list takes effect only after a rebuild. HandleBatch sorts a batch
 * by kind, applies it to the models and then hands the same updates to the sink.
 */
#include "views/pane_data.h"

#include <QAction>
#include <QHeaderView>
#include <QMenu>
#include <QStyle>
#include <QTabBar>
#include <QTabWidget>
#include <QTableView>
#include <QToolBar>
#include <QVBoxLayout>
#include <algorithm>
#include <cstdio>

#include "config/tool_settings.h"
#include "platform/local_time.h"
#include "runtime/records.h"
#include "runtime/wnd_info.h"
#include "views/command_action.h"
#include "views/file_dialog.h"
#include "views/file_filters.h"
#include "views/fonts.h"
#include "views/frozen_table.h"
#include "views/point_table_model.h"
#include "views/resource_ids.h"

namespace orvo::gui {
namespace {

constexpr const char* kTitle = "数据窗口";
// A printf format whose single %s takes the kind's label in OnClear; a translation has to keep
// exactly that one placeholder.
constexpr const char* kCleared = "%s的值已清零";
constexpr const char* kReloaded = "已从配置文件重新加载点号描述";
constexpr const char* kColumnMenu = "选择显示的列";
constexpr const char* kTabStyle =
    "QTabBar::tab { background: rgb(192, 192, 192); color: black; padding: 3px 12px; }"
    "QTabBar::tab:selected { background: rgb(0, 255, 255); color: black; }";

// The range check behind the accessors that take a kind. It also turns away -1, which a tab widget
// reports when no tab is current.
bool ValidKind(int kind) {
    return kind >= 0 && kind < kPointKindCount;
}

// Milliseconds since local midnight: 01:02:03.004 gives ((1 * 60 + 2) * 60 + 3) * 1000 + 4 =
// 3723004. The last millisecond of a day is 86399999, well inside int32_t. The value starts again
// from 0 at midnight, so it orders times only within one day.
int32_t MsOfDay(const platform::LocalTimeValue& t) {
    return ((t.hour * 60 + t.minute) * 60 + t.second) * 1000 + t.millisecond;
}

}  // namespace

CPaneData::CPaneData(QWidget* parent)
    : QWidget(parent),
      window_(VIEW_DATA, this, [this](std::vector<WindowMessage>& b) { HandleBatch(b); }) {
    setAccessibleName(QString::fromUtf8(kTitle));

    toolBar_ = new QToolBar(this);
    toolBar_->setAccessibleName(QString::fromUtf8(kTitle));
    toolBar_->setIconSize(QSize(16, 16));
    // Each row pairs a command id with its icon and its member function, so that one loop can
    // create and connect all of them. A new toolbar command needs a row here and a handler without
    // parameters.
    const struct {
        int32_t id;
        QStyle::StandardPixmap icon;
        void (CPaneData::*handler)();
    } commands[] = {
        {ids::ID_DATA_IMPORT, QStyle::SP_DialogOpenButton, &CPaneData::OnImport},
        {ids::ID_DATA_EXPORT, QStyle::SP_DialogSaveButton, &CPaneData::OnExport},
        {ids::ID_DATA_CLEAR, QStyle::SP_DialogResetButton, &CPaneData::OnClear},
        {ids::ID_DATA_REFRESH, QStyle::SP_BrowserReload, &CPaneData::OnRefresh},
    };
    for (const auto& c : commands) {
        QAction* action = MakeCommandAction(c.id, this, style()->standardIcon(c.icon));
        connect(action, &QAction::triggered, this, c.handler);
        toolBar_->addAction(action);
        // Kept under the command id, which is how Action() finds it again.
        actions_[c.id] = action;
    }
    tableMenu_ = new QMenu(this);
    tableMenu_->setAccessibleName("点表菜单");
    // Both trend commands share one handler. The id is captured by value, and comparing it with
    // ID_TREND_ADD gives the flag that tells adding to the open chart from starting a new one.
    // With no row selected, no signal is sent.
    for (int32_t id : {ids::ID_TREND_CHART, ids::ID_TREND_ADD}) {
        QAction* action =
            MakeCommandAction(id, this, style()->standardIcon(QStyle::SP_FileDialogDetailedView));
        connect(action, &QAction::triggered, this, [this, id] {
            const std::vector<TrendPoint> points = SelectedPoints();
            if (!points.empty()) emit trendRequested(points, id == ids::ID_TREND_ADD);
        });
        tableMenu_->addAction(action);
        actions_[id] = action;
    }
    // Runs after the actions are added, because a tool bar has buttons only for actions it already
    // holds.
    NameToolButtons(toolBar_);

    tabs_ = new QTabWidget(this);
    tabs_->setAccessibleName(QString::fromUtf8(kTitle));
    tabs_->tabBar()->setStyleSheet(QString::fromUtf8(kTabStyle));
    const QFont tableFont = FontFor(FontFace::Courier);
    // Tabs are added in kind order, starting at 0, so tab index and kind are the same number.
    // CurrentKind relies on this; inserting or moving a tab would direct commands to the wrong
    // table.
    for (int kind = 0; kind < kPointKindCount; ++kind) {
        auto* model = new CPointTableModel(this);
        auto* table = new CFrozenColumnTable(tabs_);
        const QString label = QString::fromUtf8(PointKindLabel(kind));
        table->setAccessibleName(label);
        table->setFont(tableFont);
        table->setModel(model);
        table->setEditTriggers(QAbstractItemView::NoEditTriggers);
        table->setSelectionBehavior(QAbstractItemView::SelectRows);
        table->setWordWrap(false);
        table->setAlternatingRowColors(false);
        // Fixed row heights: the table never measures rows it does not show.
        QHeaderView* rows = table->verticalHeader();
        rows->hide();
        rows->setSectionResizeMode(QHeaderView::Fixed);
        // Six pixels on top of the font height: a 15 pixel font gives rows of 21. The font has to
        // be set on the table before this line measures it.
        rows->setDefaultSectionSize(table->fontMetrics().height() + 6);
        QHeaderView* header = table->horizontalHeader();
        header->setContextMenuPolicy(Qt::CustomContextMenu);
        // The lambda reads columnMenu_ when the signal fires, not when it is connected. That is
        // why it may be connected here although the menu is created only after this loop.
        connect(header, &QWidget::customContextMenuRequested, this,
                [this, header](QPoint at) { columnMenu_->exec(header->mapToGlobal(at)); });
        header->setHighlightSections(false);
        header->setStretchLastSection(true);
        for (int c = 0; c < CPointTableModel::COL_COUNT; ++c) {
            table->setColumnWidth(c, CPointTableModel::ColumnWidth(c));
        }
        // Clicking a header sorts by that column; no order until then.
        header->setSortIndicator(-1, Qt::AscendingOrder);
        // Turning sorting on sorts at once by the header's current indicator, so the indicator has
        // to be set to -1 before this call.
        table->setSortingEnabled(true);
        table->setContextMenuPolicy(Qt::CustomContextMenu);
        connect(table, &QTableView::customContextMenuRequested, this,
                [this, table](QPoint at) { tableMenu_->exec(table->viewport()->mapToGlobal(at)); });
        tabs_->addTab(table, label);
        tables_[static_cast<size_t>(kind)] = table;
        models_[static_cast<size_t>(kind)] = model;
    }
    tabs_->setCurrentIndex(0);

    // The header's menu chooses the columns of every table; the point number stays.
    columnMenu_ = new QMenu(this);
    columnMenu_->setAccessibleName(QString::fromUtf8(kColumnMenu));
    const std::vector<int> hidden = CToolSettings::LoadHiddenColumns();
    // Starts one past COL_POINT, so the point number gets no entry and cannot be switched off.
    for (int c = CPointTableModel::COL_POINT + 1; c < CPointTableModel::COL_COUNT; ++c) {
        QAction* action =
            columnMenu_->addAction(QString::fromUtf8(CPointTableModel::ColumnTitle(c)));
        action->setCheckable(true);
        action->setChecked(std::find(hidden.begin(), hidden.end(), c) == hidden.end());
        // The column number travels with the action, and HiddenColumns reads it back from there
        // instead of relying on the position in the menu.
        action->setData(c);
        // Connected after setChecked on purpose. Otherwise restoring a hidden column would fire
        // toggled while the menu is half built, and ApplyColumns(true) would store a list that
        // lacks the columns still to come.
        connect(action, &QAction::toggled, this, [this] { ApplyColumns(true); });
    }
    // Applies the choice just read from the settings; there is nothing new to write back.
    ApplyColumns(false);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(toolBar_);
    layout->addWidget(tabs_, 1);

    // The load comes first because RebuildTable reads the loaded map. Its result is not needed: a
    // kind whose load fails still gets its table built, from the names available.
    for (int kind = 0; kind < kPointKindCount; ++kind) {
        LoadDescriptions(kind);
        RebuildTable(kind);
    }
}

CPaneData::~CPaneData() = default;

// Falls back to 0 when there is no tab widget or no current tab, so the result can index the
// per-kind arrays without another check.
int CPaneData::CurrentKind() const {
    const int index = tabs_ != nullptr ? tabs_->currentIndex() : -1;
    return ValidKind(index) ? index : 0;
}

// Returns null for a kind out of range; a kind taken from CurrentKind does not run into that case.
QTableView* CPaneData::Table(int kind) const {
    return ValidKind(kind) ? tables_[static_cast<size_t>(kind)] : nullptr;
}

CPointTableModel* CPaneData::Model(int kind) const {
    return ValidKind(kind) ? models_[static_cast<size_t>(kind)] : nullptr;
}

QAction* CPaneData::Action(int32_t id) const {
    auto it = actions_.find(id);
    return it != actions_.end() ? it->second : nullptr;
}

// Changes only the descriptions held in memory. The table and shown_ keep the old texts until
// RebuildTable is called for the same kind.
bool CPaneData::LoadDescriptions(int kind) {
    return descriptions_.Load(kind);
}

bool CPaneData::SaveDescriptions(int kind) {
    return descriptions_.Save(kind);
}

// The list's names are copied first and the file's descriptions are written over them, so the file
// wins where both know a point. A list of {1: A, 2: B} and a file of {2: C, 3: D} show {1: A, 2:
// C, 3: D}. The merged map stays in shown_ for the updates that follow.
void CPaneData::RebuildTable(int kind) {
    if (!ValidKind(kind)) return;
    DescriptionMap& shown = shown_[static_cast<size_t>(kind)];
    shown = listNames_[static_cast<size_t>(kind)];
    for (const auto& [point, text] : descriptions_.Map(kind)) shown[point] = text;
    CPointTableModel* model = Model(kind);
    if (model == nullptr) return;
    model->Rebuild(shown);
    // A description column with nothing to show takes no more room than its title.
    QTableView* table = Table(kind);
    const int column = CPointTableModel::COL_DESCRIPTION;
    // This runs on each rebuild, so a width the user dragged for this column is replaced.
    table->setColumnWidth(column, shown.empty()
                                      ? table->horizontalHeader()->sectionSizeHint(column)
                                      : CPointTableModel::ColumnWidth(column));
}

void CPaneData::SetListNames(const std::array<DescriptionMap, kPointKindCount>& names) {
    // The same names again (the 对点 view opening) leave the tables as they are.
    if (names == listNames_) return;
    // Stored before the loop because RebuildTable reads the names from listNames_.
    listNames_ = names;
    for (int kind = 0; kind < kPointKindCount; ++kind) RebuildTable(kind);
}

const DescriptionMap& CPaneData::ShownDescriptions(int kind) const {
    // A static map, so that the reference returned for an invalid kind stays valid after the call.
    // For a valid kind the caller gets the live map, whose content changes with the next rebuild.
    static const DescriptionMap kNone;
    return ValidKind(kind) ? shown_[static_cast<size_t>(kind)] : kNone;
}

// The check marks in the menu are the pane's only record of the choice; this list is derived from
// them on each call, in menu order.
std::vector<int> CPaneData::HiddenColumns() const {
    std::vector<int> hidden;
    for (QAction* action : columnMenu_->actions()) {
        if (!action->isChecked()) hidden.push_back(action->data().toInt());
    }
    return hidden;
}

// Sets both states, hidden and shown, for each column, so a column checked again comes back. One
// toggle reaches all the tables, not just the visible tab.
void CPaneData::ApplyColumns(bool store) {
    const std::vector<int> hidden = HiddenColumns();
    for (QTableView* table : tables_) {
        for (int c = CPointTableModel::COL_POINT + 1; c < CPointTableModel::COL_COUNT; ++c) {
            table->setColumnHidden(c, std::find(hidden.begin(), hidden.end(), c) != hidden.end());
        }
    }
    if (store) CToolSettings::SaveHiddenColumns(hidden);
}

// Applies a single update as a batch of one, with a post count of 1, and does not tell the sink.
// In the unsigned comparison a kind of -1 becomes 4294967295 and is dropped.
void CPaneData::ApplyPointUpdate(const PointUpdate& update) {
    // The kind is read unsigned: negative kinds are as foreign as 5.
    if (static_cast<uint32_t>(update.kind) >= static_cast<uint32_t>(kPointKindCount)) return;
    Model(update.kind)
        ->Apply({{&update, 1}}, MsOfDay(platform::LocalTime()), ShownDescriptions(update.kind));
}

// Grouping by kind lets each model take its share of the batch in one Apply call, still in arrival
// order. The collected pointers refer to payloads inside the batch, so neither the models nor the
// sink may keep them beyond this call.
void CPaneData::HandleBatch(std::vector<WindowMessage>& batch) {
    std::array<std::vector<CPointTableModel::Incoming>, kPointKindCount> perKind;
    // The batch in posting order, for the sink: a control's confirmation
    // before the feedback point it moved.
    std::vector<std::pair<const PointUpdate*, uint64_t>> inOrder;
    for (const WindowMessage& m : batch) {
        if (m.msg != WM_POINT_UPDATE) continue;
        // Yields null when the payload holds another type, and the message is then skipped
        // although its number matched.
        const auto* update = std::get_if<PointUpdate>(&m.payload);
        if (update == nullptr) continue;
        const auto kind = static_cast<uint32_t>(update->kind);
        if (kind >= static_cast<uint32_t>(kPointKindCount)) continue;
        // lParam counts the posts of this point that the mailbox merged into it.
        const uint64_t posts = 1 + static_cast<uint64_t>(m.lParam > 0 ? m.lParam : 0);
        // A message with lParam 3 stands for 4 posts; zero or a negative lParam counts as a single
        // post.
        perKind[kind].push_back({update, posts});
        // The second list is only built when somebody listens for it.
        if (sink_) inOrder.emplace_back(update, posts);
    }
    // Read once, so all updates of the batch carry the same time, whichever table they go to.
    const int32_t now = MsOfDay(platform::LocalTime());
    for (int kind = 0; kind < kPointKindCount; ++kind) {
        const auto& updates = perKind[static_cast<size_t>(kind)];
        if (!updates.empty()) Model(kind)->Apply(updates, now, ShownDescriptions(kind));
    }
    // Called last, so a sink that looks at the tables finds the new values there. A batch without
    // a usable point update does not reach it.
    if (sink_ && !inOrder.empty()) sink_(inOrder);
}

void CPaneData::OnImport() {
    // The kind is fixed before the dialog opens, so the file goes to the tab the command was
    // started on. An empty path means the user cancelled.
    const int kind = CurrentKind();
    FileDialogRequest request;
    request.filter = file_filters::kCsv;
    request.defaultSuffix = QStringLiteral("csv");
    const QString path = AskFileName(this, request);
    if (path.isEmpty()) return;
    // Reports itself: the red line when the file cannot be opened, else the
    // count; the imported descriptions become the kind's description file.
    if (descriptions_.Import(kind, path.toStdString())) RebuildTable(kind);
}

void CPaneData::OnExport() {
    const int kind = CurrentKind();
    FileDialogRequest request;
    request.save = true;
    request.filter = file_filters::kCsv;
    request.defaultSuffix = QStringLiteral("csv");
    request.fileName = QString::fromUtf8(PointKindFileName(kind));
    const QString path = AskFileName(this, request);
    if (path.isEmpty()) return;
    // The rows are collected here, after the file name was chosen, so the file holds the values of
    // this moment and not those from when the command was started.
    CPointDescriptions::Export(kind, path.toStdString(), Model(kind)->ExportRows());
}

void CPaneData::OnClear() {
    const int kind = CurrentKind();
    Model(kind)->ClearValues();
    char text[128];
    // The output is limited to 127 bytes and the terminator; a longer label would be cut, not
    // written past the buffer.
    std::snprintf(text, sizeof text, kCleared, PointKindLabel(kind));
    CWndInfo::PostOutputText(text, COLOR_GREEN);
}

// Reloads all kinds, not just the selected one. Names from the point list survive, since
// RebuildTable merges them in again under the freshly loaded descriptions.
void CPaneData::OnRefresh() {
    for (int kind = 0; kind < kPointKindCount; ++kind) {
        LoadDescriptions(kind);
        RebuildTable(kind);
    }
    CWndInfo::PostOutputText(kReloaded, COLOR_GREEN);
}

// Covers the models of all tabs, unlike OnClear. The mode decides whether the old values are
// removed or stay visible and are marked as stale.
void CPaneData::OnRunStarted(StaleValues mode) {
    for (CPointTableModel* model : models_) {
        if (mode == StaleValues::Clear) {
            model->ClearValues();
        } else {
            model->MarkStale();
        }
    }
}

std::vector<TrendPoint> CPaneData::SelectedPoints() const {
    std::vector<TrendPoint> points;
    const int kind = CurrentKind();
    QTableView* table = Table(kind);
    CPointTableModel* model = Model(kind);
    if (table == nullptr || model == nullptr || table->selectionModel() == nullptr) return points;
    QModelIndexList rows = table->selectionModel()->selectedRows();
    // Qt promises no order for selected rows, which can follow the order of clicking. Sorting
    // makes the points come out as they stand in the table.
    std::sort(rows.begin(), rows.end(), [](auto& a, auto& b) { return a.row() < b.row(); });
    const QString kindLabel = QString::fromUtf8(PointKindLabel(kind));
    for (const QModelIndex& index : rows) {
        TrendPoint p;
        p.kind = kind;
        // The number is read back from the row's text, so it follows the row wherever sorting has
        // put it.
        p.point = model->Text(index.row(), CPointTableModel::COL_POINT).toInt();
        const QString description = model->Text(index.row(), CPointTableModel::COL_DESCRIPTION);
        // The label is the kind's label, the number and, if there is one, the description,
        // separated by spaces. Point 12 described as "Pump" ends in " 12 Pump"; without a
        // description it ends in " 12", with no trailing space.
        p.label = kindLabel + " " + QString::number(p.point);
        if (!description.isEmpty()) p.label += " " + description;
        points.push_back(p);
    }
    return points;
}

}  // namespace orvo::gui
