#pragma once
// The statistics pane (统计), docked beside the output pane: the running
// master's link statistics, read once a second from a snapshot, with the rate
// of the last second beside the counts. Reset starts counting afresh from
// now; a new run starts from zero by itself.

#include <QWidget>
#include <functional>
#include <memory>

#include "runtime/link_stats.h"

class QAction;
class QElapsedTimer;
class QTableWidget;
class QTimer;
class QToolBar;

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

    QTableWidget* Table() const { return table_; }
    QAction* ResetAction() const { return reset_; }
    // The value shown for the row labelled `label`; empty when there is none.
    QString ValueOf(const QString& label) const;

private:
    void Show(const LinkStatsSnapshot& shown, const LinkStatsSnapshot* previous, double seconds);

    Source source_;
    std::shared_ptr<const LinkStats> current_;
    LinkStatsSnapshot baseline_;
    LinkStatsSnapshot last_;
    bool haveLast_ = false;
    std::unique_ptr<QElapsedTimer> sinceLast_;
    QToolBar* toolBar_ = nullptr;
    QAction* reset_ = nullptr;
    QTableWidget* table_ = nullptr;
    QTimer* timer_ = nullptr;
};

}  // namespace orvo::gui
