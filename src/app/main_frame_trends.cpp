// The main frame's trend charts and link statistics: their toolbar, the
// recorder the charts draw from, and the statistics pane.

#include <QComboBox>
#include <QPointer>
#include <QToolBar>

#include "app/conformance_view.h"
#include "app/document_area.h"
#include "app/frame_widgets.h"
#include "app/main_frame.h"
#include "config/point_list.h"
#include "dialogs/dlg_point_mapping.h"
#include "platform/message_box.h"
#include "runtime/wnd_info.h"
#include "session/run_target.h"
#include "views/command_action.h"
#include "views/pane_data.h"
#include "views/pane_stats.h"
#include "views/point_check_view.h"
#include "views/point_table_model.h"
#include "views/resource_ids.h"
#include "views/trend_view.h"

namespace orvo::gui {

void CMainFrame::CreateTrendToolBar() {
    // Charts and statistics on a toolbar of their own, beside the main one.
    auto* charts = addToolBar("趋势与统计");
    // saveState and restoreState recognise a toolbar by its object name, so renaming it loses the
    // place stored for it in existing layouts.
    charts->setObjectName("toolbarTrends");
    charts->setAccessibleName("趋势与统计");
    charts->setIconSize(QSize(kDefaultIconSize, kDefaultIconSize));
    charts->setToolButtonStyle(Qt::ToolButtonTextOnly);
    // The three actions must already be in actions_ when the toolbar is built.
    charts->addAction(actions_[ids::ID_TREND_CHART]);
    charts->addAction(actions_[ids::ID_PANE_STATS]);
    charts->addAction(actions_[ids::ID_POINT_CHECK]);
    // Comes last because a tool button exists only once its action has been added.
    NameToolButtons(charts);
}

QWidget* CMainFrame::CreateTrendsAndStats(QWidget* dataPane) {
    // The hub must exist before a chart is opened, since SeedTrendLines posts into its recorder.
    trends_ = new CTrendHub(this);
    // If the widget is not a CPaneData, only the chart requests go unconnected; the statistics
    // pane is still made and returned.
    if (auto* pane = qobject_cast<CPaneData*>(dataPane)) {
        connect(pane, &CPaneData::trendRequested, this,
                [this](const std::vector<TrendPoint>& points, bool add) {
                    add ? AddToTrendChart(points) : OpenTrendChart(points);
                });
    }
    auto* stats = new CPaneStats;
    // The master is looked up at each call, not captured, so the pane follows whichever master the
    // controller has now. The shared pointer keeps the statistics alive while the pane reads them,
    // even if the master goes meanwhile.
    stats->SetSource([this]() -> std::shared_ptr<const LinkStats> {
        IOrvoMaster* master = control_.Master();
        return master != nullptr ? master->SharedStats() : nullptr;
    });
    return stats;
}

void CMainFrame::OpenTrendChartOfSelection() {
    if (auto* pane = qobject_cast<CPaneData*>(PaneWindow(ids::ID_PANE_DATA))) {
        // An empty selection opens nothing, which avoids a chart without lines.
        const std::vector<TrendPoint> points = pane->SelectedPoints();
        if (!points.empty()) OpenTrendChart(points);
    }
}

CConformanceView* CMainFrame::OpenConformance() {
    const std::optional<Protocol> protocol = ProtocolAt(protocolIndex_);
    // A running test is handed back even when another protocol is selected, so the caller may get
    // a view whose ProtocolOf() differs from the selection. Null comes back only when the selected
    // index has no protocol.
    if (!protocol) return nullptr;
    // One test document at a time; another protocol gets a new one once it is idle.
    if (conformance_ && (conformance_->Running() || conformance_->ProtocolOf() == *protocol)) {
        documents_->Show(conformance_);
        return conformance_;
    }
    if (conformance_) documents_->CloseDocument(conformance_);
    conformance_ = new CConformanceView(*protocol);
    documents_->OpenDocument(conformance_);
    return conformance_;
}

CTrendView* CMainFrame::OpenTrendChart(const std::vector<TrendPoint>& points) {
    // The chart is opened first and seeded second, so its lines are there when the starting values
    // reach the recorder. AddToTrendChart keeps the same order.
    CTrendView* chart = documents_->OpenTrendChart(points);
    SeedTrendLines(points);
    return chart;
}

CTrendView* CMainFrame::AddToTrendChart(const std::vector<TrendPoint>& points) {
    CTrendView* chart = documents_->AddToTrendChart(points);
    SeedTrendLines(points);
    return chart;
}

void CMainFrame::SeedTrendLines(const std::vector<TrendPoint>& points) {
    // A new line starts at the value the table shows, not empty until the
    // point next changes (a slow point may not change for minutes).
    auto* pane = qobject_cast<CPaneData*>(PaneWindow(ids::ID_PANE_DATA));
    if (pane == nullptr) return;
    std::vector<PointUpdate> seeds;
    for (const TrendPoint& p : points) {
        const CPointTableModel* model = pane->Model(p.kind);
        // Both a missing model and a point without a row end as -1 and are skipped, so such a line
        // starts empty.
        const int row = model != nullptr ? model->RowOf(p.point) : -1;
        if (row < 0) continue;
        const PointUpdate shown = model->Update(p.kind, row);
        // A row may exist before it has a value. Of three points, one shown as 12, one without a
        // value and one not in the table, only the first gives a seed.
        if (shown.valueKind == PointValueKind::None) continue;
        seeds.push_back(CWndInfo::MakePointUpdate(p.kind, p.point, shown.value, shown.valueKind));
    }
    if (seeds.empty()) return;
    trends_->Recorder().PostPoints(seeds.data(), seeds.size());
    // Drained at once so that the seeds are taken up now and not at the hub's next turn.
    trends_->DrainNow();
}

std::vector<CTrendView*> CMainFrame::TrendCharts() const {
    return documents_->TrendCharts();
}

void CMainFrame::ShowListNames() {
    auto* pane = qobject_cast<CPaneData*>(PaneWindow(ids::ID_PANE_DATA));
    const std::optional<Protocol> protocol = ProtocolAt(protocolIndex_);
    if (pane == nullptr || !protocol) return;
    // A fresh list is used for each call, so names from the previously selected protocol are
    // replaced even if loading adds nothing.
    PointList list;
    LoadPointList(PointListPath(DataKey(*protocol)), list);
    pane->SetListNames(list.Names());
}

CPointCheckView* CMainFrame::PointCheckView() const {
    return qobject_cast<CPointCheckView*>(documents_->PointCheck());
}

// Returns the open check, or builds one and ties it to the data pane in both directions: names go
// from the check to the pane, point batches from the pane to the check. Null means the selected
// index has no protocol.
CPointCheckView* CMainFrame::OpenPointCheck() {
    // One per device: until several exist, the protocol's (the open one
    // stays, named after its protocol, until it is closed).
    if (CPointCheckView* open = PointCheckView()) {
        documents_->OpenPointCheck(open);
        return open;
    }
    const std::optional<Protocol> protocol = ProtocolAt(protocolIndex_);
    if (!protocol) return nullptr;
    auto* view = new CPointCheckView(DataKey(*protocol), protocols_->itemText(protocolIndex_),
                                     ReadRunTarget(*protocol).Bases());
    view->SetMappingAsker([view](const QString& path, const xlsx::Workbook& book,
                                 const KindBases& bases, PointListMapping& mapping) {
        return RunPointMappingDialog(view, path, book, bases, mapping);
    });
    view->SetControlRequester([this](int32_t point) {
        // Looked up when a control is requested, because a run may start or stop while the check
        // stays open.
        IOrvoMaster* master = control_.Master();
        if (master == nullptr) {
            platform::ShowMessageBox("遥控需要先启动测试", "遥控",
                                     platform::MessageBoxIcon::Information);
            return;
        }
        QPointer<CMainFrame> self(this);
        RunRemoteControlDialog(*master, this, point);
        if (!self) return;
    });
    if (auto* pane = qobject_cast<CPaneData*>(PaneWindow(ids::ID_PANE_DATA))) {
        // Pane and check hold callbacks into each other and either may be destroyed first. The
        // QPointers turn a late call into nothing instead of a use of a dead object.
        view->SetNamesListener([pane = QPointer<CPaneData>(pane)](
                                   const std::array<DescriptionMap, kPointKindCount>& names) {
            if (pane) pane->SetListNames(names);
        });
        pane->SetPointSink([view = QPointer<CPointCheckView>(view)](
                               const std::vector<std::pair<const PointUpdate*, uint64_t>>& batch) {
            if (view) view->ApplyBatch(batch);
        });
        // What the device sent before the view opened: the tables' values.
        std::vector<PointUpdate> shown;
        for (int kind = 0; kind < kPointKindCount; ++kind) {
            const CPointTableModel* model = pane->Model(kind);
            for (int row = 0; row < model->rowCount(); ++row) {
                const PointUpdate u = model->Update(kind, row);
                // Rows that have no value yet are left out, so the check does not take them for
                // points the device has sent.
                if (u.valueKind == PointValueKind::None) continue;
                shown.push_back(CWndInfo::MakePointUpdate(kind, u.point, u.value, u.valueKind));
            }
        }
        // The batch holds pointers into shown, so it is built only after that vector is complete;
        // a later push_back could move the elements and leave the pointers dangling. Both have to
        // live until ApplyBatch returns.
        CPointCheckView::Batch batch;
        for (const PointUpdate& u : shown) batch.emplace_back(&u, 1);
        view->ApplyBatch(batch);
    }
    documents_->OpenPointCheck(view);
    return view;
}

}  // namespace orvo::gui
