// Trend charts and the statistics pane: a chart opened from the data pane
// follows a live run against the simulator; the chart's own behaviour (legend,
// zoom and pause, cursor, export) on samples posted through the registry.

#include <QAction>
#include <QComboBox>
#include <QDockWidget>
#include <QHeaderView>
#include <QImage>
#include <QMouseEvent>
#include <QRegularExpression>
#include <QTabWidget>
#include <QTableView>
#include <QTreeWidget>
#include <QWheelEvent>
#include <fstream>
#include <limits>
#include <sstream>

#include "app/main_frame.h"
#include "app/main_frame_fixture.h"
#include "iec60870/information_objects.h"
#include "platform/local_time.h"
#include "runtime/records.h"
#include "runtime/wnd_info.h"
#include "sim/iec104/iec104_outstation.h"
#include "support/short_float.h"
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
    // Shown, it sits beside the output pane, not in its place; no column takes
    // the whole width.
    frame.Action(ID_PANE_STATS)->trigger();
    Settle();
    EXPECT_TRUE(frame.Pane(ID_PANE_STATS)->isVisible());
    EXPECT_TRUE(frame.tabifiedDockWidgets(frame.Pane(ID_PANE_STATS)).isEmpty());
    EXPECT_TRUE(frame.Pane(ID_PANE_OUTPUT)->isVisible());
    EXPECT_FALSE(frame.Pane(ID_PANE_OUTPUT)->visibleRegion().isEmpty());
    EXPECT_FALSE(frame.Pane(ID_PANE_STATS)->visibleRegion().isEmpty());
    EXPECT_FALSE(
        frame.Pane(ID_PANE_OUTPUT)->geometry().intersects(frame.Pane(ID_PANE_STATS)->geometry()));
    QHeaderView* header = stats->Tree()->header();
    EXPECT_FALSE(header->stretchLastSection());
    EXPECT_EQ(header->sectionResizeMode(2), QHeaderView::ResizeToContents);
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

TEST_F(MainFrameTest, ANewLineStartsAtTheValueTheTableShows) {
    CMainFrame& frame = Open();
    // A short float the table shows as "0.100": the line starts at the float itself.
    CWndInfo::PostPointUpdate(POINT_MEASURED, 5, 0.1f, PointValueKind::Float);
    Settle();
    CTrendView* chart = frame.OpenTrendChart(
        {{POINT_MEASURED, 5, "遥测 5"}, {POINT_MEASURED, 6, "遥测 6"}});  // no value yet
    ASSERT_NE(chart, nullptr);
    const trend::SampleRing* ring = chart->Plot()->Series(0);
    ASSERT_NE(ring, nullptr);
    ASSERT_EQ(ring->Size(), 1u) << "at once, not at the next change";
    EXPECT_EQ((*ring)[0].value, static_cast<double>(0.1f));
    EXPECT_EQ(Samples(chart, 1), 0u);
    // Added to the open chart: the same.
    CWndInfo::PostPointUpdate(POINT_MEASURED, 7, 3, PointValueKind::Scaled);
    Settle();
    frame.AddToTrendChart({{POINT_MEASURED, 7, "遥测 7"}});
    EXPECT_EQ(Samples(chart, 2), 1u);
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
            PointUpdate u =
                CWndInfo::MakePointUpdate(POINT_MEASURED, 1, value, PointValueKind::Float);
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

    // Short floats of measured point 1 decoded from the bytes a device sends
    // (type 13), each with a time tag of 2026-03-04 10:00 + offset.
    void PostFloats(const std::vector<std::pair<int, float>>& values) {
        for (auto [offsetMs, value] : values) {
            std::vector<PointUpdate> points{test::DecodedShortFloat(value)};
            points[0].time =
                PointTime{2026, static_cast<uint16_t>(offsetMs % 60000), 3,           4, 3,
                          10,   static_cast<uint8_t>(offsetMs / 60000),  TIME_PRESENT};
            CWndInfo::PostPointUpdates(points.data(), 1);
        }
        hub_->DrainNow();
    }
    // Pixels of the first line's colour in column `x` of the plot (-1: anywhere in it).
    int LinePixels(int x = -1) const {
        const QImage image = view_->Plot()->grab().toImage();
        const QRect r = view_->Plot()->PlotRect();
        int n = 0;
        for (int px = r.left(); px <= r.right(); ++px) {
            if (x >= 0 && px != x) continue;
            for (int y = r.top(); y <= r.bottom(); ++y) n += image.pixelColor(px, y) == kLine;
        }
        return n;
    }
    // The plot's column of time `t` in the range shown.
    int ColumnOf(int64_t t) const {
        int64_t t0, t1;
        view_->Plot()->Range(t0, t1);
        const QRect r = view_->Plot()->PlotRect();
        return r.left() + static_cast<int>((t - t0) * r.width() / (t1 - t0));
    }
    const QColor kLine = QColor(0, 90, 200);  // the first line's colour

    std::unique_ptr<CTrendHub> hub_;
    std::unique_ptr<CTrendView> view_;
};

TEST_F(TrendViewTest, LegendSaysWhichClockPlacesTheSamples) {
    view_->AddPoints({{POINT_MEASURED, 1, "遥测 1"}});
    EXPECT_EQ(view_->AddPoints({{POINT_MEASURED, 1, "遥测 1"}}), 0);  // shown already
    PostTagged({{1000, 1.0}});
    EXPECT_EQ(view_->Plot()->LegendText(0), "遥测 1（设备时标）");
    const PointUpdate untagged =
        CWndInfo::MakePointUpdate(POINT_MEASURED, 1, 2, PointValueKind::Scaled);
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
    PointUpdate status = CWndInfo::MakePointUpdate(POINT_STATUS, 2, 1, PointValueKind::Single);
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

// One NaN or infinity from the device: a marked gap, and the chart goes on
// drawing its axes and the good values around it.
TEST_F(TrendViewTest, AValueThatIsNoNumberIsAMarkedGapAndTheLineGoesOn) {
    view_->AddPoints({{POINT_MEASURED, 1, "遥测 1"}});
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    PostFloats(
        {{0, 1}, {10000, 2}, {20000, nan}, {30000, 3}, {40000, 4}, {45000, -inf}, {50000, 5}});
    view_->WindowSelector()->setCurrentIndex(3);  // 全部
    CTrendPlot* plot = view_->Plot();
    plot->repaint();
    EXPECT_GT(LinePixels(ColumnOf(At(35000))), 0);  // the good values after the gap
    EXPECT_GT(LinePixels(ColumnOf(At(5000))), 0);   // and before it
    // The line breaks on either side of the value; a dashed mark stands where it came.
    EXPECT_EQ(LinePixels(ColumnOf(At(15000))), 0);
    EXPECT_EQ(LinePixels(ColumnOf(At(25000))), 0);
    EXPECT_GT(LinePixels(ColumnOf(At(20000))), plot->PlotRect().height() / 4);
    EXPECT_EQ(plot->CursorReadout(ColumnOf(At(20000)))[1], "遥测 1: nan");
    EXPECT_EQ(plot->CursorReadout(ColumnOf(At(46000)))[1], "遥测 1: -inf");
    EXPECT_EQ(plot->CursorReadout(ColumnOf(At(42000)))[1], "遥测 1: 4");
    // The value axis has its labels (dark text left of the plot).
    const QImage image = plot->grab().toImage();
    int dark = 0;
    for (int x = 0; x < plot->PlotRect().left() - 2; ++x) {
        for (int y = plot->PlotRect().top(); y <= plot->PlotRect().bottom(); ++y) {
            dark += image.pixelColor(x, y).lightness() < 100;
        }
    }
    EXPECT_GT(dark, 20);
}

// Zoomed in between two samples, the line that crosses the window is drawn.
TEST_F(TrendViewTest, ZoomedBetweenTwoSamplesTheCrossingLineIsDrawn) {
    view_->AddPoints({{POINT_MEASURED, 1, "遥测 1"}});
    PostFloats({{0, 0}, {100000, 100}});
    view_->WindowSelector()->setCurrentIndex(3);
    CTrendPlot* plot = view_->Plot();
    plot->ZoomTime(0.01, At(50000));
    int64_t t0, t1;
    plot->Range(t0, t1);
    ASSERT_GT(t0, At(0));
    ASSERT_LT(t1, At(100000));
    plot->repaint();
    const QRect r = plot->PlotRect();
    EXPECT_GT(LinePixels(r.left() + 1), 0);
    EXPECT_GT(LinePixels(r.center().x()), 0);
    EXPECT_GT(LinePixels(r.right() - 1), 0);
}

// Any span, from seconds to a device clock a century off, gets labels that
// stand apart and say what they mark.
TEST_F(TrendViewTest, TimeLabelsOfAnySpanNeverOverlap) {
    const struct {
        int64_t span;       // ms after 2000-01-01 00:00
        const char* label;  // what every label looks like
    } cases[] = {
        {900, R"(\d\d:\d\d\.\d\d\d)"},
        {40'000, R"(00:00:\d\d)"},
        {3 * 3600'000LL, R"(0\d:\d\d)"},
        {5 * 86400'000LL, R"(01-0\d( \d\d:\d\d)?)"},
        {200 * 86400'000LL, R"(2000-\d\d)"},
        {trend::LocalMs(2099, 12, 31, 23, 0, 0, 0) - trend::LocalMs(2000, 1, 1, 0, 0, 0, 0),
         R"(2[01]\d\d)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        TearDown();
        SetUp();
        view_->AddPoints({{POINT_MEASURED, 1, "遥测 1"}});
        const int64_t from = trend::LocalMs(2000, 1, 1, 0, 0, 0, 0);
        for (int64_t t : {from, from + c.span}) {
            int64_t y, mo, d;
            platform::CivilFromDays(t / 86400000, y, mo, d);
            const int64_t ms = t % 86400000;
            PointUpdate u = CWndInfo::MakePointUpdate(POINT_MEASURED, 1, 1, PointValueKind::Scaled);
            u.time = PointTime{static_cast<uint16_t>(y),
                               static_cast<uint16_t>(ms % 60000),
                               static_cast<uint8_t>(mo),
                               static_cast<uint8_t>(d),
                               1,
                               static_cast<uint8_t>(ms / 3600000),
                               static_cast<uint8_t>(ms / 60000 % 60),
                               TIME_PRESENT};
            CWndInfo::PostPointUpdates(&u, 1);
        }
        hub_->DrainNow();
        view_->WindowSelector()->setCurrentIndex(3);
        // Widths that put a tick near the right edge for some span: its label
        // stays whole inside the chart.
        for (int width : {800, 771, 743, 716, 689, 655, 623}) {
            SCOPED_TRACE(width);
            view_->resize(width, 400);
            view_->Plot()->repaint();
            const auto& labels = view_->Plot()->TimeLabels();
            ASSERT_GE(labels.size(), 2u);
            const QRegularExpression form(QRegularExpression::anchoredPattern(c.label));
            for (const CTrendPlot::AxisLabel& l : labels) {
                EXPECT_TRUE(form.match(l.text).hasMatch()) << l.text.toStdString();
                EXPECT_GE(l.box.left(), 0) << l.text.toStdString();
                EXPECT_LT(l.box.right(), view_->Plot()->width()) << l.text.toStdString();
            }
            for (size_t i = 1; i < labels.size(); ++i) {
                EXPECT_GE(labels[i].box.left() - labels[i - 1].box.right(), 8)
                    << labels[i - 1].text.toStdString() << " / " << labels[i].text.toStdString();
            }
        }
    }
}

}  // namespace
}  // namespace orvo::gui::testing
