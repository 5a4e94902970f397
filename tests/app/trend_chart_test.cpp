// Trend charts and the statistics pane: a chart opened from the data pane
// follows a live run against the simulator; the chart's own behaviour (legend,
// zoom and pause, cursor, export) on samples posted through the registry.

#include <QAction>
#include <QComboBox>
#include <QDockWidget>
#include <QImage>
#include <QMouseEvent>
#include <QTabWidget>
#include <QTableView>
#include <QWheelEvent>
#include <fstream>
#include <sstream>

#include "app/main_frame.h"
#include "app/main_frame_fixture.h"
#include "runtime/records.h"
#include "runtime/wnd_info.h"
#include "sim/iec104/iec104_outstation.h"
#include "views/file_dialog.h"
#include "views/pane_data.h"
#include "views/pane_stats.h"
#include "views/point_table_model.h"
#include "views/resource_ids.h"
#include "views/trend_plot.h"
#include "views/trend_view.h"

namespace orvo::gui::testing {
namespace {

using namespace ids;

size_t Samples(CTrendView* chart, int line) {
    const trend::SampleRing* ring = chart->Plot()->Series(line);
    return ring != nullptr ? ring->Size() : 0;
}

class TrendChartRunTest : public StationFrameTest {
protected:
    void SetUp() override {
        StationFrameTest::SetUp();
        sim::Iec104OutstationConfig config;
        config.points = sim::DefaultPointSet(2);
        config.spontaneousPerSecond = 40;
        StartStation(config);
    }
};

TEST_F(TrendChartRunTest, ChartFromTheDataPaneFollowsTheRunAndStatisticsCount) {
    CMainFrame& frame = Open();
    auto* data = qobject_cast<CPaneData*>(frame.PaneWindow(ID_PANE_DATA));
    ASSERT_NE(data, nullptr);
    frame.Action(ID_START_TEST)->trigger();
    ASSERT_TRUE(WaitUntil([&] { return data->Model(POINT_MEASURED)->rowCount() >= 2; }));

    // Two measured values selected, charted from the table's menu.
    data->Tabs()->setCurrentIndex(POINT_MEASURED);
    QTableView* table = data->Table(POINT_MEASURED);
    table->selectRow(0);
    ASSERT_EQ(data->SelectedPoints().size(), 1u);
    data->Action(ID_TREND_CHART)->trigger();
    ASSERT_EQ(frame.TrendCharts().size(), 1u);
    CTrendView* chart = frame.TrendCharts().front();
    EXPECT_EQ(frame.Documents()->tabText(frame.Documents()->currentIndex()), "趋势图 1");
    EXPECT_TRUE(chart->Plot()->Following());

    // It follows: samples keep arriving and the window ends at the newest.
    ASSERT_TRUE(WaitUntil([&] { return Samples(chart, 0) >= 3; }));
    const size_t seen = Samples(chart, 0);
    ASSERT_TRUE(WaitUntil([&] { return Samples(chart, 0) > seen; }));
    int64_t t0 = 0, t1 = 0;
    chart->Plot()->Range(t0, t1);
    EXPECT_GT(t1, chart->Plot()->Series(0)->Back().t);
    EXPECT_EQ(t1 - t0, 60000);
    EXPECT_TRUE(chart->Plot()->LegendText(0).endsWith("（接收时间）"));

    // A second row joins the open chart.
    table->selectRow(1);
    data->Action(ID_TREND_ADD)->trigger();
    EXPECT_EQ(frame.TrendCharts().size(), 1u);
    ASSERT_EQ(chart->Plot()->LineCount(), 2);

    // Floated like the message view, it keeps following.
    frame.Action(ID_FLOAT_WINDOW)->trigger();
    ASSERT_NE(frame.DocumentPaneId(DocKind::Chart), 0);
    const size_t before = Samples(chart, 0);
    EXPECT_TRUE(WaitUntil([&] { return Samples(chart, 0) > before; }));

    // The statistics pane reads the running master once a second (here: now).
    auto* stats = qobject_cast<CPaneStats*>(frame.PaneWindow(ID_PANE_STATS));
    ASSERT_NE(stats, nullptr);
    EXPECT_EQ(frame.Pane(ID_PANE_STATS)->windowTitle(), "统计窗口");
    stats->Refresh();
    EXPECT_EQ(stats->ValueOf("链路建立"), "1");
    EXPECT_GT(stats->ValueOf("接收 I 帧").toULongLong(), 0u);
    stats->ResetAction()->trigger();
    EXPECT_EQ(stats->ValueOf("接收 I 帧"), "0");

    frame.Action(ID_STOP_TEST)->trigger();
    Settle();
    // The figures of the finished run stay readable.
    stats->Refresh();
    EXPECT_EQ(stats->ValueOf("链路建立"), "0");  // since the reset
    frame.Action(ID_CLOSE_ALL_WINDOWS)->trigger();
    EXPECT_TRUE(frame.TrendCharts().empty());
}

TEST_F(TrendChartRunTest, ClosingTheWindowWithAChartOpenFreesItsSamplesFirst) {
    CMainFrame& frame = Open();
    frame.OpenTrendChart({{POINT_MEASURED, 1, "遥测 1"}, {POINT_STATUS, 1, "遥信 1"}});
    ASSERT_EQ(frame.TrendCharts().size(), 1u);
    // The charts go before the recorder that holds their samples.
    CloseFrame();
    EXPECT_FALSE(CWndInfo::IsRegistered(VIEW_TRENDS));
}

class TrendViewTest : public ::testing::Test {
protected:
    void SetUp() override {
        App();
        hub_ = std::make_unique<CTrendHub>();
        view_ = std::make_unique<CTrendView>(*hub_, 1);
        view_->resize(800, 400);
        view_->show();
        Settle();
    }
    void TearDown() override {
        view_.reset();
        hub_.reset();
    }
    // Values of measured point 1 at local times base + offsets (a tag each).
    void PostTagged(const std::vector<std::pair<int, double>>& values, uint32_t quality = 0) {
        for (auto [offsetMs, value] : values) {
            PointUpdate u = CWndInfo::MakePointUpdate(POINT_MEASURED, 1, std::to_string(value));
            u.quality = quality;
            u.time.flags = TIME_PRESENT;
            u.time.year = 2026;
            u.time.month = 3;
            u.time.day = 4;
            u.time.hour = 10;
            u.time.minute = static_cast<uint8_t>(offsetMs / 60000);
            u.time.millisecond = static_cast<uint16_t>(offsetMs % 60000);
            CWndInfo::PostPointUpdates(&u, 1);
        }
        hub_->DrainNow();
    }
    static int64_t At(int offsetMs) { return trend::LocalMs(2026, 3, 4, 10, 0, 0, 0) + offsetMs; }

    std::unique_ptr<CTrendHub> hub_;
    std::unique_ptr<CTrendView> view_;
};

TEST_F(TrendViewTest, LegendSaysWhichClockPlacesTheSamples) {
    view_->AddPoints({{POINT_MEASURED, 1, "遥测 1"}});
    EXPECT_EQ(view_->AddPoints({{POINT_MEASURED, 1, "遥测 1"}}), 0);  // shown already
    PostTagged({{1000, 1.0}});
    EXPECT_EQ(view_->Plot()->LegendText(0), "遥测 1（设备时标）");
    const PointUpdate untagged = CWndInfo::MakePointUpdate(POINT_MEASURED, 1, "2");
    CWndInfo::PostPointUpdates(&untagged, 1);
    hub_->DrainNow();
    EXPECT_EQ(view_->Plot()->LegendText(0), "遥测 1（设备时标/接收时间）");
}

TEST_F(TrendViewTest, WindowPauseZoomPanAndCursor) {
    view_->AddPoints({{POINT_MEASURED, 1, "遥测 1"}});
    PostTagged({{0, 1.0}, {20000, 5.0}, {40000, 3.0}, {50000, 4.0}});
    CTrendPlot* plot = view_->Plot();
    int64_t t0, t1;
    // "All" spans the samples held; the 1-minute window ends after the newest
    // (the device's clock is far from the PC's, so the window goes with it).
    view_->WindowSelector()->setCurrentIndex(3);
    plot->Range(t0, t1);
    EXPECT_EQ(t0, At(0));
    EXPECT_GT(t1, At(50000));
    view_->WindowSelector()->setCurrentIndex(0);
    plot->Range(t0, t1);
    EXPECT_EQ(t1, At(50000) + 1);
    EXPECT_EQ(t1 - t0, 60000);

    // The wheel zooms in around the pointer and pauses.
    const QRect r = plot->PlotRect();
    const QPointF middle(r.center());
    QWheelEvent wheel(middle, plot->mapToGlobal(middle), QPoint(), QPoint(0, 120), Qt::NoButton,
                      Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(plot, &wheel);
    EXPECT_FALSE(plot->Following());
    EXPECT_TRUE(view_->PauseAction()->isChecked());
    int64_t z0, z1;
    plot->Range(z0, z1);
    EXPECT_NEAR(static_cast<double>(z1 - z0), 0.8 * 60000, 2);
    // New samples do not move a paused chart.
    PostTagged({{55000, 9.0}});
    int64_t p0, p1;
    plot->Range(p0, p1);
    EXPECT_EQ(p0, z0);
    EXPECT_EQ(p1, z1);
    plot->Pan(1000);
    plot->Range(p0, p1);
    EXPECT_EQ(p0, z0 + 1000);

    // A rubber band picks a time range; a double click follows again.
    auto press = [&](QEvent::Type type, QPoint at, Qt::MouseButton button) {
        QMouseEvent e(type, at, plot->mapToGlobal(at), button,
                      type == QEvent::MouseButtonRelease ? Qt::NoButton : button, Qt::NoModifier);
        QApplication::sendEvent(plot, &e);
    };
    const QPoint a(r.left() + 100, r.top() + 20), b(r.left() + 300, r.bottom() - 20);
    const int64_t ta = z0 + 1000 + (z1 - z0) * 100 / r.width();
    press(QEvent::MouseButtonPress, a, Qt::LeftButton);
    press(QEvent::MouseMove, b, Qt::NoButton);
    press(QEvent::MouseButtonRelease, b, Qt::LeftButton);
    plot->Range(p0, p1);
    EXPECT_NEAR(static_cast<double>(p0), static_cast<double>(ta), 2);
    EXPECT_NEAR(static_cast<double>(p1 - p0), static_cast<double>(z1 - z0) * 200 / r.width(), 2);
    press(QEvent::MouseButtonDblClick, a, Qt::LeftButton);
    EXPECT_TRUE(plot->Following());
    EXPECT_FALSE(view_->PauseAction()->isChecked());

    // The cursor reads the value in force at its time.
    view_->WindowSelector()->setCurrentIndex(3);
    plot->Range(t0, t1);
    plot->repaint();
    const int x = r.left() + static_cast<int>((At(45000) - t0) * r.width() / (t1 - t0));
    const QStringList rows = plot->CursorReadout(x);
    ASSERT_EQ(rows.size(), 2);
    EXPECT_TRUE(rows[0].startsWith("2026-03-04 10:00:4")) << rows[0].toStdString();
    EXPECT_EQ(rows[1], "遥测 1: 3");
}

TEST_F(TrendViewTest, ExportsPngAndCsvOfWhatTheChartHolds) {
    view_->AddPoints({{POINT_MEASURED, 1, "遥测 1"}, {POINT_STATUS, 2, "遥信 2 开关"}});
    PostTagged({{1500, 2.5}});
    PostTagged({{2500, 7}}, QUALITY_IV);
    PointUpdate status = CWndInfo::MakePointUpdate(POINT_STATUS, 2, "1");
    status.time = PointTime{2026, 2000, 3, 4, 3, 10, 0, TIME_PRESENT};
    CWndInfo::PostPointUpdates(&status, 1);
    hub_->DrainNow();

    const fs::path dir = fs::temp_directory_path() / ("orvo-trend-" + std::to_string(::getpid()));
    fs::create_directories(dir);
    const QString csv = QString::fromStdString((dir / "t.csv").string());
    const QString png = QString::fromStdString((dir / "t.png").string());
    SetFileDialogPresenter(
        [&](QWidget*, const FileDialogRequest& r) { return r.defaultSuffix == "png" ? png : csv; });
    view_->OnExportCsv();
    view_->OnExportPng();
    SetFileDialogPresenter({});
    std::ifstream in(dir / "t.csv", std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    EXPECT_EQ(text.str(),
              "\xEF\xBB\xBF"
              "时间,点号,值,品质\r\n"
              "2026-03-04 10:00:01.500,遥测 1,2.5,\r\n"
              "2026-03-04 10:00:02.000,遥信 2 开关,1,\r\n"
              "2026-03-04 10:00:02.500,遥测 1,7,IV\r\n");
    QImage image;
    ASSERT_TRUE(image.load(png));
    EXPECT_EQ(image.size(), view_->Plot()->size() * view_->Plot()->devicePixelRatio());
    fs::remove_all(dir);
}

}  // namespace
}  // namespace orvo::gui::testing
