// The outstation simulator floods short floats (ASDUs of 48 objects, SQ = 1)
// through the real 104 master into the three real views, shown offscreen.
// The master runs on its own thread, the views on this one, as in the tool.
// Reports, with real-time parsing off and on:
//  - the time from the last frame received to the last value shown in its
//    table (goal <= 1 s),
//  - the worst lateness of a 10 ms GUI timer during the flood (goal < 100 ms),
//  - the peak resident set (goal < 300 MB),
//  - CPU per point: the whole process (simulator included), the master's
//    thread and the GUI thread,
//  - the lines made for the message view and the lines it holds: equal below
//    its limit.
// The flood runs a third time with two trend charts open and following
// (eight of the flooded points), the GUI lateness goal unchanged.
// Then a general interrogation of 65,535 points into an empty table, through
// the master and posted directly: the time until all are shown (goal <= 1 s).
// Last, the repaint of a trend chart holding 1,000,000 samples (goal < 16 ms).
//   bench_views_flood [POINTS]   (default 1000000)

#include <pthread.h>

#include <QComboBox>
#include <QEvent>
#include <QEventLoop>
#include <QImage>
#include <QTableView>
#include <QTimer>
#include <algorithm>
#include <atomic>
#include <cmath>
#include <memory>
#include <thread>
#include <vector>

#include "bench_views_common.h"
#include "iec104/iec104_thread.h"
#include "runtime/config_mgr.h"
#include "runtime/records.h"
#include "runtime/wnd_info.h"
#include "sim/iec104/iec104_outstation.h"
#include "views/line_view.h"
#include "views/point_table_model.h"
#include "views/trend_plot.h"
#include "views/trend_view.h"

namespace {

using namespace orvo;
using bench::NowNs;
using gui::CPointTableModel;

constexpr int kPerAsdu = 48;
bench::TimedApplication* gApp = nullptr;
constexpr uint32_t kFirstIoa = 0x4001;  // the master's measured-value base: point 0

// The master on its own thread. It notes when the receive sequence number
// reaches a target, i.e. when the last frame of a flood has been handled
// (decoded and posted in the same loop turn).
class MasterRunner {
public:
    explicit MasterRunner(uint16_t port) {
        Iec104Params p;
        p.remoteAddr = "127.0.0.1";
        p.remotePort = port;
        p.pollingInterval = 0;
        p.pollingKwhInterval = 0;
        master_.SetParams(p);
        thread_ = std::thread([this] { Loop(); });
    }
    ~MasterRunner() {
        stop_ = true;
        thread_.join();
    }

    bool WaitActive(int seconds) {
        const int64_t giveUp = NowNs() + int64_t(seconds) * 1000000000;
        while (activeNs_.load() == 0 && NowNs() < giveUp) {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return activeNs_.load() != 0;
    }
    int64_t ActiveNs() const { return activeNs_.load(); }
    // From now on, the time at which `frames` more I-frames have been received.
    void Arm(uint32_t frames) {
        targetNs_ = 0;
        base_ = master_.GetRecvSeq();
        target_ = frames;
        armed_ = true;
    }
    int64_t TargetNs() const { return targetNs_.load(); }
    int64_t LastFrameNs() const { return lastFrameNs_.load(); }
    double CpuSeconds() const {
        clockid_t id;
        timespec ts{};
        if (pthread_getcpuclockid(const_cast<std::thread&>(thread_).native_handle(), &id) != 0)
            return 0;
        clock_gettime(id, &ts);
        return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) / 1e9;
    }

private:
    void Loop() {
        if (!master_.InitInstance()) return;
        uint16_t lastSeq = master_.GetRecvSeq();
        while (!stop_) {
            master_.RunOnce(20);
            if (activeNs_.load() == 0 && master_.GetLinkState() == LINK_ACTIVE) {
                activeNs_ = NowNs();
            }
            const uint16_t seq = master_.GetRecvSeq();
            if (seq != lastSeq) {
                lastSeq = seq;
                lastFrameNs_ = NowNs();
            }
            if (armed_ && targetNs_.load() == 0 &&
                static_cast<uint16_t>((seq - base_) & 0x7FFF) >= target_) {
                targetNs_ = NowNs();
            }
        }
        master_.ExitInstance();
    }

    CIec104Thread master_;
    std::thread thread_;
    std::atomic<bool> stop_{false};
    std::atomic<int64_t> activeNs_{0};
    std::atomic<int64_t> lastFrameNs_{0};
    std::atomic<int64_t> targetNs_{0};
    std::atomic<bool> armed_{false};
    std::atomic<uint16_t> base_{0};
    std::atomic<uint32_t> target_{0};
};

// Notes the first paint of a table at which `done` holds.
class ShownWatch : public QObject {
public:
    ShownWatch(QTableView* table, std::function<bool()> done)
        : table_(table), done_(std::move(done)) {
        table_->viewport()->installEventFilter(this);
    }
    ~ShownWatch() override { table_->viewport()->removeEventFilter(this); }
    int64_t ShownNs() const { return shownNs_; }

protected:
    bool eventFilter(QObject*, QEvent* e) override {
        if (e->type() == QEvent::Paint && shownNs_ == 0 && done_()) shownNs_ = NowNs();
        return false;
    }

private:
    QTableView* table_;
    std::function<bool()> done_;
    int64_t shownNs_ = 0;
};

// The worst lateness of a 10 ms timer on the GUI thread.
class LatenessProbe {
public:
    LatenessProbe() {
        timer_.setTimerType(Qt::PreciseTimer);
        timer_.setInterval(10);
        QObject::connect(&timer_, &QTimer::timeout, [this] {
            const int64_t now = NowNs();
            if (last_ != 0) worst_ = std::max(worst_, now - last_ - 10000000);
            last_ = now;
        });
        timer_.start();
    }
    double WorstMs() const { return static_cast<double>(worst_) / 1e6; }

private:
    QTimer timer_;
    int64_t last_ = 0;
    int64_t worst_ = 0;
};

// Runs the GUI until `done` or the time-out; false on time-out.
bool RunUntil(const std::function<bool()>& done, int seconds) {
    QEventLoop loop;
    QTimer check;
    check.setInterval(1);
    QObject::connect(&check, &QTimer::timeout, [&] {
        if (done()) loop.quit();
    });
    QTimer::singleShot(seconds * 1000, &loop, &QEventLoop::quit);
    check.start();
    loop.exec();
    return done();
}

// The value the flood leaves in point `p`: that of the last object sent for it.
std::string FinalFloodValue(uint64_t total, int p) {
    const uint64_t frames = (total + kPerAsdu - 1) / kPerAsdu;
    uint64_t i = (frames - 1) * kPerAsdu + static_cast<uint64_t>(p);
    if (i >= total) i -= kPerAsdu;
    char text[32];
    std::snprintf(text, sizeof text, "%.3f", static_cast<double>(i % 10000));
    return text;
}

// Stands between the masters and the message view: counts the lines posted
// (a post holds one or more, each ending in LF), then hands the post on.
class LineCounter : public platform::Window {
public:
    void Post(WindowMessage message) override {
        if (const auto* t = std::get_if<TextBuffer>(&message.payload)) {
            const auto breaks = std::count(t->text.begin(), t->text.end(), '\n');
            lines_.fetch_add(static_cast<uint64_t>(std::max<std::ptrdiff_t>(1, breaks)),
                             std::memory_order_relaxed);
        }
        if (platform::Window* to = to_.load()) to->Post(std::move(message));
    }
    void Forward(platform::Window* to) { to_ = to; }
    uint64_t Lines() const { return lines_.load(); }

private:
    std::atomic<platform::Window*> to_{nullptr};
    std::atomic<uint64_t> lines_{0};
};

double IdleLateness() {
    LatenessProbe probe;
    RunUntil([] { return false; }, 2);
    return probe.WorstMs();
}

bool Flood(uint64_t total, bool parse, bool charts = false) {
    // Registered first, the counter takes the message view's place in the
    // registry and forwards to it.
    LineCounter counter;
    CWndInfo counterRegistration(VIEW_MESSAGES, &counter);
    bench::ViewsWindow views;
    counter.Forward(views.logger->Inbox());
    CConfigMgr::Instance().ParseFlag = parse;
    // Two charts of four flooded points each, following as an operator would watch them.
    std::unique_ptr<gui::CTrendHub> hub;
    std::vector<std::unique_ptr<gui::CTrendView>> chartViews;
    if (charts) {
        hub = std::make_unique<gui::CTrendHub>();
        for (int c = 0; c < 2; ++c) {
            auto view = std::make_unique<gui::CTrendView>(*hub, c + 1);
            for (int k = 0; k < 4; ++k) {
                const int point = c * 4 + k;
                view->AddPoints({{POINT_MEASURED, point, QString("遥测 %1").arg(point)}});
            }
            view->resize(900, 400);
            view->show();
            chartViews.push_back(std::move(view));
        }
    }
    sim::CIec104Outstation station;
    std::string error;
    if (!station.Start(&error)) {
        std::fprintf(stderr, "bench: %s\n", error.c_str());
        return false;
    }
    MasterRunner master(station.Port());
    if (!master.WaitActive(30)) {
        std::fprintf(stderr, "bench: the link did not come up\n");
        return false;
    }
    RunUntil([] { return false; }, 1);  // the first interrogation settles

    CPointTableModel* model = views.data->Model(POINT_MEASURED);
    const int points = static_cast<int>(std::min<uint64_t>(total, kPerAsdu));
    std::vector<QString> expected;
    for (int p = 0; p < points; ++p)
        expected.push_back(QString::fromStdString(FinalFloodValue(total, p)));
    auto final = [&] {
        for (int p = 0; p < points; ++p) {
            const int row = model->RowOf(p);
            if (row < 0 || model->Text(row, CPointTableModel::COL_VALUE) != expected[size_t(p)])
                return false;
        }
        return true;
    };
    ShownWatch watch(views.data->Table(POINT_MEASURED), final);

    bench::ResetPeakRss();
    const double cpu0 = bench::ProcessCpuSeconds();
    const double gui0 = bench::ThreadCpuSeconds();
    const double master0 = master.CpuSeconds();
    const int64_t start = NowNs();
    master.Arm(static_cast<uint32_t>((total + kPerAsdu - 1) / kPerAsdu));
    station.Flood(total, kPerAsdu, kFirstIoa);
    LatenessProbe probe;
    gApp->ResetWorst();
    const bool ok = RunUntil([&] { return master.TargetNs() != 0 && watch.ShownNs() != 0; }, 600);
    const int64_t end = NowNs();
    // Every line made must reach the view: wait (bounded) for the last ones.
    const auto& lines = views.logger->TextView()->Store();
    auto held = [&] { return lines.LineCount() + views.logger->LinesDropped(); };
    RunUntil([&] { return held() >= counter.Lines(); }, 10);
    const double cpu = bench::ProcessCpuSeconds() - cpu0;
    const double gui = bench::ThreadCpuSeconds() - gui0;
    const double masterCpu = master.CpuSeconds() - master0;
    const double peak = bench::StatusMiB("VmHWM");
    CConfigMgr::Instance().ParseFlag = false;
    if (!ok) {
        std::fprintf(stderr, "bench: the flood did not reach the table (parse %s)\n",
                     parse ? "on" : "off");
        return false;
    }
    const double lag =
        static_cast<double>(std::max<int64_t>(0, watch.ShownNs() - master.TargetNs())) / 1e6;
    const double n = static_cast<double>(total);
    const uint64_t made = counter.Lines();
    const bool belowLimit = made <= lines.MaxLines();
    std::printf(
        "flood %llu points, realtime_parse %-3s%s: wall %6.2f s (%8.0f points/s)\n"
        "  last frame received -> last value shown: %7.1f ms   (goal <= 1000 ms)\n"
        "  worst lateness of a 10 ms GUI timer:      %7.1f ms   (goal < 100 ms)\n"
        "  longest GUI event: %.1f ms of CPU (%.1f ms of wall time)\n"
        "  peak RSS:                                 %7.1f MiB  (goal < 300 MB)\n"
        "  CPU per point: process %.3f us (simulator included), master thread %.3f us, "
        "GUI thread %.3f us\n"
        "  message view holds %zu lines (%.1f MiB of text, store %.1f MiB)\n"
        "  lines made %llu, held %zu, gone at the limit %llu (limit %zu lines)%s\n",
        static_cast<unsigned long long>(total), parse ? "on" : "off",
        charts ? ", two trend charts open" : "", static_cast<double>(end - start) / 1e9,
        n / (static_cast<double>(end - start) / 1e9), lag, probe.WorstMs(), gApp->WorstCpuMs(),
        gApp->WorstWallOfCpuMs(), peak, cpu * 1e6 / n, masterCpu * 1e6 / n, gui * 1e6 / n,
        lines.LineCount(), static_cast<double>(lines.TextBytes()) / 1048576.0,
        static_cast<double>(lines.MemoryBytes()) / 1048576.0, static_cast<unsigned long long>(made),
        lines.LineCount(), static_cast<unsigned long long>(views.logger->LinesDropped()),
        lines.MaxLines(),
        belowLimit ? (made == lines.LineCount() ? "  (equal)" : "  LOST BELOW THE LIMIT") : "");
    if (charts) {
        hub->DrainNow();  // what arrived since the last drain tick
        size_t samples = 0;
        for (auto& view : chartViews) {
            for (int line = 0; line < view->Plot()->LineCount(); ++line) {
                if (const trend::SampleRing* ring = view->Plot()->Series(line))
                    samples += ring->Size();
            }
        }
        std::printf(
            "  the charts hold %zu samples of their 8 points (%llu of the flood's, %llu "
            "dropped)\n",
            samples, static_cast<unsigned long long>(8 * ((total + kPerAsdu - 1) / kPerAsdu)),
            static_cast<unsigned long long>(hub->Recorder().DroppedSamples()));
    }
    std::fflush(stdout);
    return !belowLimit || made == lines.LineCount();
}

// A chart of one point holding a million samples, 10 ms apart (2.8 hours):
// how long a repaint takes with the whole range and with the last hour shown.
bool ChartRepaint() {
    constexpr int kSamples = 1000000;
    gui::CTrendHub hub;
    gui::CTrendView view(hub, 1);
    view.AddPoints({{POINT_MEASURED, 0, "遥测 0"}});
    view.resize(1400, 600);
    view.show();
    std::vector<PointUpdate> batch;
    for (int i = 0; i < kSamples; ++i) {
        const float value =
            static_cast<float>(100.0 * std::sin(i / 5000.0) + static_cast<double>(i % 17));
        PointUpdate u = CWndInfo::MakePointUpdate(POINT_MEASURED, 0, value, PointValueKind::Float);
        const int64_t ms = int64_t{i} * 10;
        u.quality = i % 997 == 0 ? uint32_t{QUALITY_IV} : 0u;
        u.time.flags = TIME_PRESENT;
        u.time.year = 2026;
        u.time.month = 1;
        u.time.day = 1;
        u.time.hour = static_cast<uint8_t>(ms / 3600000);
        u.time.minute = static_cast<uint8_t>(ms / 60000 % 60);
        u.time.millisecond = static_cast<uint16_t>(ms % 60000);
        batch.push_back(u);
        if (batch.size() == 1000) {
            hub.Recorder().PostPoints(batch.data(), batch.size());
            batch.clear();
        }
    }
    hub.DrainNow();
    const trend::SampleRing* ring = view.Plot()->Series(0);
    if (ring == nullptr || ring->Size() != kSamples) {
        std::fprintf(stderr, "bench: the chart does not hold the samples\n");
        return false;
    }
    // Painted into an image the size of the plot, as the backing store would be.
    QImage image(view.Plot()->size(), QImage::Format_ARGB32_Premultiplied);
    for (int window : {3, 2}) {  // all, then one hour
        view.WindowSelector()->setCurrentIndex(window);
        view.Plot()->render(&image);  // glyphs and caches of the first paint
        std::vector<double> times;
        for (int i = 0; i < 30; ++i) {
            const int64_t t0 = NowNs();
            view.Plot()->render(&image);
            times.push_back(static_cast<double>(NowNs() - t0) / 1e6);
        }
        std::sort(times.begin(), times.end());
        std::printf(
            "trend chart of %d samples, %s shown, %d px wide: repaint median %.2f ms, worst %.2f "
            "ms   (goal < 16 ms)\n",
            kSamples, window == 3 ? "all" : "the last hour", view.Plot()->PlotRect().width(),
            times[times.size() / 2], times.back());
    }
    return true;
}

constexpr int kGiPoints = 65535;

bool GiThroughMaster() {
    bench::ViewsWindow views;
    sim::Iec104OutstationConfig config;
    config.giSequence = true;
    for (int i = 0; i < kGiPoints; ++i) {
        config.points.push_back({iec60870::M_ME_NC_1, kFirstIoa + static_cast<uint32_t>(i),
                                 static_cast<double>(i % 1000)});
    }
    sim::CIec104Outstation station(config);
    std::string error;
    if (!station.Start(&error)) {
        std::fprintf(stderr, "bench: %s\n", error.c_str());
        return false;
    }
    CPointTableModel* model = views.data->Model(POINT_MEASURED);
    ShownWatch watch(views.data->Table(POINT_MEASURED),
                     [&] { return model->rowCount() == kGiPoints; });
    const int64_t start = NowNs();
    MasterRunner master(station.Port());
    const bool ok = RunUntil([&] { return watch.ShownNs() != 0; }, 120);
    if (!ok || master.ActiveNs() == 0) {
        std::fprintf(stderr, "bench: the interrogation did not fill the table\n");
        return false;
    }
    std::printf(
        "GI of %d points through the master: link up -> all shown %7.1f ms, "
        "last frame received -> all shown %6.1f ms   (goal <= 1000 ms; connect %.1f ms)\n",
        kGiPoints, static_cast<double>(watch.ShownNs() - master.ActiveNs()) / 1e6,
        static_cast<double>(std::max<int64_t>(0, watch.ShownNs() - master.LastFrameNs())) / 1e6,
        static_cast<double>(master.ActiveNs() - start) / 1e6);
    return true;
}

bool GiPostedDirectly() {
    bench::ViewsWindow views;
    CPointTableModel* model = views.data->Model(POINT_MEASURED);
    ShownWatch watch(views.data->Table(POINT_MEASURED),
                     [&] { return model->rowCount() == kGiPoints; });
    std::atomic<int64_t> lastPost{0};
    const int64_t start = NowNs();
    std::thread poster([&] {
        std::vector<PointUpdate> asdu;
        for (int first = 0; first < kGiPoints; first += kPerAsdu) {
            asdu.clear();
            for (int p = first; p < std::min(first + kPerAsdu, kGiPoints); ++p) {
                asdu.push_back(
                    CWndInfo::MakePointUpdate(POINT_MEASURED, p, p % 1000, PointValueKind::Float));
            }
            CWndInfo::PostPointUpdates(asdu.data(), asdu.size());
        }
        lastPost = NowNs();
    });
    const bool ok = RunUntil([&] { return watch.ShownNs() != 0; }, 60);
    poster.join();
    if (!ok) {
        std::fprintf(stderr, "bench: the posted points did not fill the table\n");
        return false;
    }
    std::printf(
        "GI of %d points posted as 48-point ASDUs: first post -> all shown %6.1f ms, "
        "last post -> all shown %6.1f ms   (goal <= 1000 ms)\n",
        kGiPoints, static_cast<double>(watch.ShownNs() - start) / 1e6,
        static_cast<double>(std::max<int64_t>(0, watch.ShownNs() - lastPost.load())) / 1e6);
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    orvo::bench::UseOffscreen();
    orvo::bench::TimedApplication app(argc, argv);
    gApp = &app;
    std::printf(
        "idle GUI, worst lateness of a 10 ms timer over 2 s: %.1f ms (what the machine adds)\n",
        IdleLateness());
    uint64_t total = 1000000;
    if (argc > 1) total = std::strtoull(argv[1], nullptr, 10);
    if (total == 0) total = 1000000;
    bool ok = Flood(total, false);
    ok = Flood(total, true) && ok;
    ok = Flood(total, false, true) && ok;
    ok = GiThroughMaster() && ok;
    ok = GiPostedDirectly() && ok;
    ok = ChartRepaint() && ok;
    return ok ? 0 : 1;
}
