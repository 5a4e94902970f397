#include "views/pane_stats.h"

#include <QAction>
#include <QElapsedTimer>
#include <QHeaderView>
#include <QStyle>
#include <QTableWidget>
#include <QTimer>
#include <QToolBar>
#include <QVBoxLayout>

namespace orvo::gui {

namespace {

QString PerSecond(uint64_t now, uint64_t before, double seconds) {
    if (seconds <= 0 || now < before) return QString();
    return QString::number(static_cast<double>(now - before) / seconds, 'f', 1);
}

}  // namespace

CPaneStats::CPaneStats(QWidget* parent)
    : QWidget(parent), sinceLast_(std::make_unique<QElapsedTimer>()) {
    setObjectName("panestats");
    setAccessibleName("统计窗口");
    toolBar_ = new QToolBar(this);
    toolBar_->setAccessibleName("统计工具栏");
    toolBar_->setIconSize(QSize(16, 16));
    reset_ = toolBar_->addAction(style()->standardIcon(QStyle::SP_BrowserReload), "重置统计");
    reset_->setToolTip("重置统计");
    if (QWidget* button = toolBar_->widgetForAction(reset_)) button->setAccessibleName("重置统计");
    connect(reset_, &QAction::triggered, this, &CPaneStats::Reset);

    table_ = new QTableWidget(0, 3, this);
    table_->setAccessibleName("链路统计");
    table_->setHorizontalHeaderLabels({"项目", "数值", "每秒"});
    table_->verticalHeader()->setVisible(false);
    table_->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    table_->verticalHeader()->setDefaultSectionSize(table_->fontMetrics().height() + 4);
    table_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    table_->setSelectionBehavior(QAbstractItemView::SelectRows);
    // Every column as wide as what it shows: the figures stay next to their names.
    table_->horizontalHeader()->setSectionResizeMode(QHeaderView::ResizeToContents);
    table_->horizontalHeader()->setStretchLastSection(false);
    // Beside the output pane it keeps room for a name, a count and a rate.
    table_->setMinimumWidth(table_->fontMetrics().horizontalAdvance(
        QStringLiteral("接收 COT 20 | 1234567890 | 12345.6 |")));

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(toolBar_);
    column->addWidget(table_, 1);

    timer_ = new QTimer(this);
    connect(timer_, &QTimer::timeout, this, &CPaneStats::Refresh);
    timer_->start(kRefreshMs);
    Show(LinkStatsSnapshot{}, nullptr, 0);
}

CPaneStats::~CPaneStats() = default;

void CPaneStats::SetSource(Source source) {
    source_ = std::move(source);
    Refresh();
}

void CPaneStats::Refresh() {
    std::shared_ptr<const LinkStats> stats = source_ ? source_() : nullptr;
    if (stats != nullptr && stats != current_) {
        // A new run counts from zero on its own.
        current_ = stats;
        baseline_ = LinkStatsSnapshot{};
        baseline_.flavour = stats->Snapshot().flavour;
        haveLast_ = false;
    }
    if (current_ == nullptr) return;
    const LinkStatsSnapshot now = current_->Snapshot();
    const double seconds = haveLast_ ? static_cast<double>(sinceLast_->elapsed()) / 1000.0 : 0;
    const LinkStatsSnapshot shown = now.Since(baseline_);
    const LinkStatsSnapshot previous = last_.Since(baseline_);
    Show(shown, haveLast_ ? &previous : nullptr, seconds);
    last_ = now;
    haveLast_ = true;
    sinceLast_->restart();
}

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

void CPaneStats::Show(const LinkStatsSnapshot& s, const LinkStatsSnapshot* previous,
                      double seconds) {
    struct Row {
        QString label;
        QString value;
        QString rate;
    };
    std::vector<Row> rows;
    auto rate = [&](uint64_t now, uint64_t before) {
        return previous != nullptr ? PerSecond(now, before, seconds) : QString();
    };
    rows.push_back({"发送帧", QString::number(s.FramesSent()),
                    rate(s.FramesSent(), previous ? previous->FramesSent() : 0)});
    rows.push_back({"接收帧", QString::number(s.FramesReceived()),
                    rate(s.FramesReceived(), previous ? previous->FramesReceived() : 0)});
    for (const StatRow& row : StatRows()) {
        if (!RowApplies(row, s.flavour)) continue;
        const bool perSecond = row.counter == STAT_BYTES_SENT ||
                               row.counter == STAT_BYTES_RECEIVED || row.counter == STAT_SENT_I ||
                               row.counter == STAT_RECEIVED_I;
        rows.push_back(
            {row.label, QString::number(s[row.counter]),
             perSecond && previous ? rate(s[row.counter], (*previous)[row.counter]) : QString()});
    }
    auto byIndex = [&](const char* what, const auto& counts, const auto* before) {
        for (size_t i = 0; i < counts.size(); ++i) {
            if (counts[i] == 0) continue;
            rows.push_back({QString(what).arg(i), QString::number(counts[i]),
                            before != nullptr ? rate(counts[i], (*before)[i]) : QString()});
        }
    };
    byIndex("发送 TI %1", s.sentTi, previous ? &previous->sentTi : nullptr);
    byIndex("接收 TI %1", s.receivedTi, previous ? &previous->receivedTi : nullptr);
    byIndex("发送 COT %1", s.sentCause, previous ? &previous->sentCause : nullptr);
    byIndex("接收 COT %1", s.receivedCause, previous ? &previous->receivedCause : nullptr);

    table_->setRowCount(static_cast<int>(rows.size()));
    for (int r = 0; r < static_cast<int>(rows.size()); ++r) {
        const QString texts[] = {rows[r].label, rows[r].value, rows[r].rate};
        for (int c = 0; c < 3; ++c) {
            QTableWidgetItem* item = table_->item(r, c);
            if (item == nullptr) {
                item = new QTableWidgetItem;
                if (c > 0) item->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
                table_->setItem(r, c, item);
            }
            if (item->text() != texts[c]) item->setText(texts[c]);
        }
    }
}

QString CPaneStats::ValueOf(const QString& label) const {
    for (int r = 0; r < table_->rowCount(); ++r) {
        if (table_->item(r, 0) != nullptr && table_->item(r, 0)->text() == label) {
            return table_->item(r, 1)->text();
        }
    }
    return QString();
}

}  // namespace orvo::gui
