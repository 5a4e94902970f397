#pragma once
// The data pane: the current value of every point the master has reported,
// in five point tables on tabs (status points, measured values, integrated
// totals, remote controls, setpoints). Registered under VIEW_DATA while it
// lives. Its toolbar imports a description file into the selected table,
// exports the table as CSV, clears its values and reloads every description
// file from the configuration folder.

#include <QWidget>
#include <array>
#include <functional>
#include <map>
#include <utility>
#include <vector>

#include "config/point_descriptions.h"
#include "config/tool_settings.h"
#include "views/qt_window.h"
#include "views/trend_hub.h"

class QAction;
class QMenu;
class QTabWidget;
class QTableView;
class QToolBar;

namespace orvo::gui {

class CPointTableModel;

class CPaneData : public QWidget {
    Q_OBJECT
public:
    explicit CPaneData(QWidget* parent = nullptr);
    ~CPaneData() override;

    // The selected tab's kind, 0 when none is selected.
    int CurrentKind() const;
    QTabWidget* Tabs() const { return tabs_; }
    QTableView* Table(int kind) const;
    CPointTableModel* Model(int kind) const;
    QToolBar* ToolBar() const { return toolBar_; }
    QAction* Action(int32_t id) const;
    const CPointDescriptions& Descriptions() const { return descriptions_; }

    bool LoadDescriptions(int kind);
    bool SaveDescriptions(int kind);
    void RebuildTable(int kind);
    void ApplyPointUpdate(const PointUpdate& update);

    void OnImport();
    void OnExport();
    void OnClear();
    void OnRefresh();
    // A run starts: the values shown are the previous run's.
    void OnRunStarted(StaleValues mode);

    // Told every batch of point updates after the tables took it, each with
    // the posts the mailbox merged into it (the 对点 view follows them).
    using PointSink =
        std::function<void(const std::vector<std::pair<const PointUpdate*, uint64_t>>&)>;
    void SetPointSink(PointSink sink) { sink_ = std::move(sink); }
    // The names of the point list fill the 描述 column where the description
    // files have none; the tables are rebuilt.
    void SetListNames(const std::array<DescriptionMap, kPointKindCount>& names);
    // What the 描述 column shows for a kind: the description file, then the list.
    const DescriptionMap& ShownDescriptions(int kind) const;

    // The selected rows of the current table, as points a trend chart shows.
    std::vector<TrendPoint> SelectedPoints() const;
    // The tables' context menu: a new trend chart, or add to the open one.
    QMenu* TableMenu() const { return tableMenu_; }
    // The headers' menu: a checkable entry per column but the point number.
    QMenu* ColumnMenu() const { return columnMenu_; }
    std::vector<int> HiddenColumns() const;

signals:
    void trendRequested(const std::vector<orvo::gui::TrendPoint>& points, bool addToOpenChart);

private:
    void HandleBatch(std::vector<WindowMessage>& batch);
    // Hides the columns unchecked in the menu in every table; stores the choice.
    void ApplyColumns(bool store);

    QToolBar* toolBar_ = nullptr;
    QTabWidget* tabs_ = nullptr;
    std::array<QTableView*, kPointKindCount> tables_{};
    std::array<CPointTableModel*, kPointKindCount> models_{};
    std::map<int32_t, QAction*> actions_;
    QMenu* tableMenu_ = nullptr;
    QMenu* columnMenu_ = nullptr;
    CPointDescriptions descriptions_;
    std::array<DescriptionMap, kPointKindCount> listNames_;
    std::array<DescriptionMap, kPointKindCount> shown_;
    PointSink sink_;
    QtRegisteredWindow window_;  // last: gone before what its batches use
};

}  // namespace orvo::gui
