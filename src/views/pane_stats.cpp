/*
 * Turns readings of the link counters into a tree of counts and per-second rates. The timer calls
 * Refresh, which asks source_ for the statistics, measures the new reading and the last one
 * against baseline_ and hands both to Show, which fills the group rows. Reset does not touch the
 * counters themselves: it moves baseline_ up to the present reading. baseline_, last_, haveLast_
 * and sinceLast_ belong together, since a rate is right only when the last reading and the running
 * clock date from the same moment.
 */
#include "views/pane_stats.h"

#include <QAction>
#include <QElapsedTimer>
#include <QHeaderView>
#include <QStyle>
#include <QTimer>
#include <QToolBar>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <array>
#include <vector>

namespace orvo::gui {

namespace {

// The growth per second to one decimal: 1250 after 1000 in 2.0 seconds gives "125.0". Without
// elapsed time, or when the counter has gone backwards, the text is empty. The order test has to
// come before the subtraction, because the counts are unsigned and a negative difference would
// wrap to a huge number.
QString PerSecond(uint64_t now, uint64_t before, double seconds) {
    if (seconds <= 0 || now < before) return QString();
    return QString::number(static_cast<double>(now - before) / seconds, 'f', 1);
}

// Indexes of CPaneStats::kGroups.
enum Group { GROUP_FRAMES, GROUP_LINK, GROUP_COMMANDS, GROUP_TYPES, GROUP_COUNT };

// Where a counter is shown: frames and bytes, including those that did not
// frame; commands and interrogations; everything else the link's.
Group GroupOfCounter(StatCounter counter) {
    // A counter with no case of its own lands in the link group through the default, so a new
    // frame or command counter needs a case here to be shown with its kind.
    switch (counter) {
        case STAT_SENT_I:
        case STAT_SENT_S:
        case STAT_SENT_U:
        case STAT_RECEIVED_I:
        case STAT_RECEIVED_S:
        case STAT_RECEIVED_U:
        case STAT_SENT_FIXED:
        case STAT_SENT_VARIABLE:
        case STAT_SENT_SINGLE:
        case STAT_RECEIVED_FIXED:
        case STAT_RECEIVED_VARIABLE:
        case STAT_RECEIVED_SINGLE:
        case STAT_BYTES_SENT:
        case STAT_BYTES_RECEIVED:
        case STAT_UNFRAMED:
        case STAT_DISCARDED_BYTES:
            return GROUP_FRAMES;
        case STAT_COMMANDS_SENT:
        case STAT_COMMANDS_CONFIRMED:
        case STAT_COMMANDS_REFUSED:
        case STAT_COMMANDS_TIMED_OUT:
        case STAT_INTERROGATIONS:
        case STAT_LAST_INTERROGATION_MS:
        case STAT_LAST_INTERROGATION_POINTS:
            return GROUP_COMMANDS;
        default:
            return GROUP_LINK;
    }
}

}  // namespace

// Builds the toolbar and the tree, then starts the refresh timer. The four headings are made here
// once and stay for the pane's life; Show relies on finding them and changes just the rows
// beneath.
CPaneStats::CPaneStats(QWidget* parent)
    : QWidget(parent), sinceLast_(std::make_unique<QElapsedTimer>()) {
    setObjectName("panestats");
    setAccessibleName("统计窗口");
    toolBar_ = new QToolBar(this);
    toolBar_->setAccessibleName("统计工具栏");
    toolBar_->setIconSize(QSize(16, 16));
    reset_ = toolBar_->addAction(style()->standardIcon(QStyle::SP_BrowserReload), "重置统计");
    reset_->setToolTip("重置统计");
    // A toolbar makes its own button for an action, and the accessible name has to be set on that
    // button, not on the action.
    if (QWidget* button = toolBar_->widgetForAction(reset_)) button->setAccessibleName("重置统计");
    connect(reset_, &QAction::triggered, this, &CPaneStats::Reset);

    tree_ = new QTreeWidget(this);
    tree_->setAccessibleName("链路统计");
    tree_->setColumnCount(3);
    tree_->setHeaderLabels({"项目", "数值", "每秒"});
    tree_->setUniformRowHeights(true);
    tree_->setRootIsDecorated(true);
    tree_->setIndentation(tree_->fontMetrics().horizontalAdvance(QStringLiteral("MM")));
    tree_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    tree_->setSelectionBehavior(QAbstractItemView::SelectRows);
    // Every column as wide as what it shows: the figures stay next to their
    // names, and what is left of the width stays empty at the right.
    tree_->header()->setSectionResizeMode(QHeaderView::ResizeToContents);
    tree_->header()->setStretchLastSection(false);
    tree_->header()->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    QFont bold = tree_->font();
    bold.setBold(true);
    // The items become top-level rows in the order of kGroups, and Show finds them by the Group
    // value, so both orders must agree. Headings are enabled but not selectable. setExpanded works
    // only on an item that is already in a tree, which the constructor with tree_ sees to.
    for (const char* name : kGroups) {
        auto* group = new QTreeWidgetItem(tree_, {QString::fromUtf8(name)});
        group->setFont(0, bold);
        group->setFlags(Qt::ItemIsEnabled);
        group->setExpanded(true);
    }
    // Beside the output pane it keeps room for a name, a count and a rate.
    tree_->setMinimumWidth(tree_->indentation() +
                           tree_->fontMetrics().horizontalAdvance(
                               QStringLiteral("上次总召信息对象数 | 1234567890 | 12345.6 |")));

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(toolBar_);
    column->addWidget(tree_, 1);

    timer_ = new QTimer(this);
    connect(timer_, &QTimer::timeout, this, &CPaneStats::Refresh);
    timer_->start(kRefreshMs);
    // Fills the pane with an empty snapshot, so that rows with zeros stand there before a source
    // is set or a run has begun.
    Show(LinkStatsSnapshot{}, nullptr, 0);
}

// Defined here, where QElapsedTimer is a complete type: the header only declares it, and the
// unique_ptr needs the full type to delete it.
CPaneStats::~CPaneStats() = default;

// Refreshes at once, so the new source's figures do not wait for the next timer tick.
void CPaneStats::SetSource(Source source) {
    source_ = std::move(source);
    Refresh();
}

// One reading: notices a new run, shows the counts since the baseline with their rates, then keeps
// the reading as the start of the next interval. When the source gives null after a run, current_
// still holds that run's statistics and they stay on show.
void CPaneStats::Refresh() {
    std::shared_ptr<const LinkStats> stats = source_ ? source_() : nullptr;
    // A new run is told by its pointer differing from current_. Holding the shared pointer keeps
    // the old object alive, so a new one cannot turn up at the same address and be taken for it.
    if (stats != nullptr && stats != current_) {
        // A new run counts from zero on its own.
        current_ = stats;
        baseline_ = LinkStatsSnapshot{};
        // The empty baseline takes over the run's flavour, so the two snapshots given to Since
        // agree in it.
        baseline_.flavour = stats->Snapshot().flavour;
        haveLast_ = false;
    }
    if (current_ == nullptr) return;
    const LinkStatsSnapshot now = current_->Snapshot();
    // The time really elapsed is used, not the nominal kRefreshMs: a late tick or a direct call of
    // Refresh would otherwise give wrong rates. The first reading of a run has no predecessor and
    // is shown without rates.
    const double seconds = haveLast_ ? static_cast<double>(sinceLast_->elapsed()) / 1000.0 : 0;
    const LinkStatsSnapshot shown = now.Since(baseline_);
    const LinkStatsSnapshot previous = last_.Since(baseline_);
    Show(shown, haveLast_ ? &previous : nullptr, seconds);
    last_ = now;
    haveLast_ = true;
    sinceLast_->restart();
}

// The present reading becomes both baseline and last reading and the clock restarts, so the next
// refresh gives a rate for the time since the reset. Before the first run there is nothing to
// measure from and an empty snapshot is shown.
void CPaneStats::Reset() {
    if (current_ != nullptr) {
        baseline_ = current_->Snapshot();
        last_ = baseline_;
        haveLast_ = true;
        sinceLast_->restart();
        Show(baseline_.Since(baseline_), nullptr, 0);
        return;
    }
    Show(LinkStatsSnapshot{}, nullptr, 0);
}

// Collects the rows of each group first and then brings the tree into line with them. A null
// previous leaves the rate column empty.
void CPaneStats::Show(const LinkStatsSnapshot& s, const LinkStatsSnapshot* previous,
                      double seconds) {
    struct Shown {
        QString label;
        QString value;
        QString rate;
    };
    std::array<std::vector<Shown>, GROUP_COUNT> groups;
    auto rate = [&](uint64_t now, uint64_t before) {
        return previous != nullptr ? PerSecond(now, before, seconds) : QString();
    };
    std::vector<Shown>& frames = groups[GROUP_FRAMES];
    frames.push_back({"发送帧", QString::number(s.FramesSent()),
                      rate(s.FramesSent(), previous ? previous->FramesSent() : 0)});
    frames.push_back({"接收帧", QString::number(s.FramesReceived()),
                      rate(s.FramesReceived(), previous ? previous->FramesReceived() : 0)});
    for (const StatRow& row : StatRows()) {
        if (!RowApplies(row, s.flavour)) continue;
        const bool perSecond = row.counter == STAT_BYTES_SENT ||
                               row.counter == STAT_BYTES_RECEIVED || row.counter == STAT_SENT_I ||
                               row.counter == STAT_RECEIVED_I;
        groups[GroupOfCounter(row.counter)].push_back(
            {row.label, QString::number(s[row.counter]),
             perSecond && previous ? rate(s[row.counter], (*previous)[row.counter]) : QString()});
    }
    // Adds a row for each index whose count is not zero: a 5 at index 13 of sentTi gives "发送 TI
    // 13" with 5. The label comes from the array index itself, so before must point to an array of
    // the same layout.
    auto byIndex = [&](const char* what, const auto& counts, const auto* before) {
        for (size_t i = 0; i < counts.size(); ++i) {
            if (counts[i] == 0) continue;
            groups[GROUP_TYPES].push_back(
                {QString(what).arg(i), QString::number(counts[i]),
                 before != nullptr ? rate(counts[i], (*before)[i]) : QString()});
        }
    };
    byIndex("发送 TI %1", s.sentTi, previous ? &previous->sentTi : nullptr);
    byIndex("接收 TI %1", s.receivedTi, previous ? &previous->receivedTi : nullptr);
    byIndex("发送 COT %1", s.sentCause, previous ? &previous->sentCause : nullptr);
    byIndex("接收 COT %1", s.receivedCause, previous ? &previous->receivedCause : nullptr);

    for (int g = 0; g < GROUP_COUNT; ++g) {
        QTreeWidgetItem* group = tree_->topLevelItem(g);
        // Surplus rows are cut from the end; takeChild only detaches an item, hence the delete.
        const std::vector<Shown>& rows = groups[static_cast<size_t>(g)];
        // Rows are kept and their texts changed in place: the selection and
        // the scroll position stay while the figures move.
        while (group->childCount() > static_cast<int>(rows.size()))
            delete group->takeChild(group->childCount() - 1);
        for (size_t r = 0; r < rows.size(); ++r) {
            QTreeWidgetItem* item = group->child(static_cast<int>(r));
            if (item == nullptr) {
                item = new QTreeWidgetItem(group);
                item->setTextAlignment(1, Qt::AlignRight | Qt::AlignVCenter);
                item->setTextAlignment(2, Qt::AlignRight | Qt::AlignVCenter);
            }
            const QString texts[] = {rows[r].label, rows[r].value, rows[r].rate};
            for (int c = 0; c < 3; ++c) {
                // Writing a text makes the tree signal a change and measure its columns again, so
                // cells that kept their text are left alone.
                if (item->text(c) != texts[c]) item->setText(c, texts[c]);
            }
        }
    }
}

// Looks through the rows under the headings, not the headings themselves, and returns the first
// with this label, or null.
QTreeWidgetItem* CPaneStats::Row(const QString& label) const {
    for (int g = 0; g < tree_->topLevelItemCount(); ++g) {
        QTreeWidgetItem* group = tree_->topLevelItem(g);
        for (int r = 0; r < group->childCount(); ++r) {
            if (group->child(r)->text(0) == label) return group->child(r);
        }
    }
    return nullptr;
}

QString CPaneStats::ValueOf(const QString& label) const {
    const QTreeWidgetItem* row = Row(label);
    return row != nullptr ? row->text(1) : QString();
}

QString CPaneStats::GroupOf(const QString& label) const {
    const QTreeWidgetItem* row = Row(label);
    // Row returns children of a heading, so a row that was found has a parent.
    return row != nullptr ? row->parent()->text(0) : QString();
}

}  // namespace orvo::gui
