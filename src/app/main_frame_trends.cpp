// The main frame's trend charts and link statistics: their toolbar, the
// recorder the charts draw from, and the statistics pane.

#include <QToolBar>

#include "app/conformance_view.h"
#include "app/document_area.h"
#include "app/main_frame.h"
#include "views/command_action.h"
#include "views/pane_data.h"
#include "views/pane_stats.h"
#include "views/point_table_model.h"
#include "views/resource_ids.h"
#include "views/trend_view.h"

namespace orvo::gui {

void CMainFrame::CreateTrendToolBar() {
    // Charts and statistics on a toolbar of their own, beside the main one.
    auto* charts = addToolBar("趋势与统计");
    charts->setObjectName("toolbarTrends");
    charts->setAccessibleName("趋势与统计");
    charts->setIconSize(QSize(kDefaultIconSize, kDefaultIconSize));
    charts->setToolButtonStyle(Qt::ToolButtonTextOnly);
    charts->addAction(actions_[ids::ID_TREND_CHART]);
    charts->addAction(actions_[ids::ID_PANE_STATS]);
    NameToolButtons(charts);
}

QWidget* CMainFrame::CreateTrendsAndStats(QWidget* dataPane) {
    trends_ = new CTrendHub(this);
    if (auto* pane = qobject_cast<CPaneData*>(dataPane)) {
        connect(pane, &CPaneData::trendRequested, this,
                [this](const std::vector<TrendPoint>& points, bool add) {
                    add ? AddToTrendChart(points) : OpenTrendChart(points);
                });
    }
    auto* stats = new CPaneStats;
    stats->SetSource([this]() -> std::shared_ptr<const LinkStats> {
        IOrvoMaster* master = control_.Master();
        return master != nullptr ? master->SharedStats() : nullptr;
    });
    return stats;
}

void CMainFrame::OpenTrendChartOfSelection() {
    if (auto* pane = qobject_cast<CPaneData*>(PaneWindow(ids::ID_PANE_DATA))) {
        const std::vector<TrendPoint> points = pane->SelectedPoints();
        if (!points.empty()) OpenTrendChart(points);
    }
}

CConformanceView* CMainFrame::OpenConformance() {
    const std::optional<Protocol> protocol = ProtocolAt(protocolIndex_);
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
        const int row = model != nullptr ? model->RowOf(p.point) : -1;
        if (row < 0) continue;
        const QString value = model->Text(row, CPointTableModel::COL_VALUE);
        if (value.isEmpty()) continue;
        seeds.push_back(CWndInfo::MakePointUpdate(p.kind, p.point, value.toStdString()));
    }
    if (seeds.empty()) return;
    trends_->Recorder().PostPoints(seeds.data(), seeds.size());
    trends_->DrainNow();
}

std::vector<CTrendView*> CMainFrame::TrendCharts() const {
    return documents_->TrendCharts();
}

}  // namespace orvo::gui
