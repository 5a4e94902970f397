#pragma once
// The statistics pane (统计), docked beside the output pane: the running
// master's link statistics, read once a second from a snapshot, with the rate
// of the last second beside the counts, in four groups: 报文 (frames and
// bytes), 链路 (the link's events and faults), 命令 (commands and
// interrogations) and 类型 (counts by type identification and cause). Reset
// starts counting afresh from now; a new run starts from zero by itself.

#include <QWidget>
#include <functional>
#include <memory>

#include "runtime/link_stats.h"

class QAction;
class QElapsedTimer;
class QTimer;
class QToolBar;
class QTreeWidget;
class QTreeWidgetItem;

namespace orvo::gui {

class CPaneStats : public QWidget {
    Q_OBJECT
public:
    static constexpr int kRefreshMs = 1000;
    // Where the statistics come from: the running master's, null while none
    // has run. Asked on every refresh, so a new run is noticed.
    using Source = std::function<std::shared_ptr<const LinkStats>()>;

    explicit CPaneStats(QWidget* parent = nullptr);
    ~CPaneStats() override;

    void SetSource(Source source);
    // Reads the statistics now (the timer does it once a second).
    void Refresh();
    void Reset();

    // The groups, in the order shown.
    static constexpr const char* kGroups[] = {"报文", "链路", "命令", "类型"};

    QTreeWidget* Tree() const { return tree_; }
    QAction* ResetAction() const { return reset_; }
    // The value shown for the row labelled `label`; empty when there is none.
    QString ValueOf(const QString& label) const;
    // The group the row labelled `label` is shown in; empty when there is none.
    QString GroupOf(const QString& label) const;

private:
    void Show(const LinkStatsSnapshot& shown, const LinkStatsSnapshot* previous, double seconds);
    QTreeWidgetItem* Row(const QString& label) const;

    Source source_;
    std::shared_ptr<const LinkStats> current_;
    LinkStatsSnapshot baseline_;
    LinkStatsSnapshot last_;
    bool haveLast_ = false;
    std::unique_ptr<QElapsedTimer> sinceLast_;
    QToolBar* toolBar_ = nullptr;
    QAction* reset_ = nullptr;
    QTreeWidget* tree_ = nullptr;
    QTimer* timer_ = nullptr;
};

}  // namespace orvo::gui
