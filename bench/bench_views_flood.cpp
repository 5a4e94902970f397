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
// Then a general interrogation of 65,535 points into an empty table, through
// the master and posted directly: the time until all are shown (goal <= 1 s).
//   bench_views_flood [POINTS]   (default 1000000)

#include <pthread.h>

#include <QEvent>
#include <QEventLoop>
#include <QTableView>
#include <QTimer>
#include <algorithm>
#include <atomic>
#include <cmath>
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

bool Flood(uint64_t total, bool parse) {
    // Registered first, the counter takes the message view's place in the
    // registry and forwards to it.
    LineCounter counter;
    CWndInfo counterRegistration(VIEW_MESSAGES, &counter);
    bench::ViewsWindow views;
    counter.Forward(views.logger->Inbox());
    CConfigMgr::Instance().ParseFlag = parse;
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
        "flood %llu points, realtime_parse %-3s: wall %6.2f s (%8.0f points/s)\n"
        "  last frame received -> last value shown: %7.1f ms   (goal <= 1000 ms)\n"
        "  worst lateness of a 10 ms GUI timer:      %7.1f ms   (goal < 100 ms)\n"
        "  longest GUI event: %.1f ms of CPU (%.1f ms of wall time)\n"
        "  peak RSS:                                 %7.1f MiB  (goal < 300 MB)\n"
        "  CPU per point: process %.3f us (simulator included), master thread %.3f us, "
        "GUI thread %.3f us\n"
        "  message view holds %zu lines (%.1f MiB of text, store %.1f MiB)\n"
        "  lines made %llu, held %zu, gone at the limit %llu (limit %zu lines)%s\n",
        static_cast<unsigned long long>(total), parse ? "on" : "off",
        static_cast<double>(end - start) / 1e9, n / (static_cast<double>(end - start) / 1e9), lag,
        probe.WorstMs(), gApp->WorstCpuMs(), gApp->WorstWallOfCpuMs(), peak, cpu * 1e6 / n,
        masterCpu * 1e6 / n, gui * 1e6 / n, lines.LineCount(),
        static_cast<double>(lines.TextBytes()) / 1048576.0,
        static_cast<double>(lines.MemoryBytes()) / 1048576.0, static_cast<unsigned long long>(made),
        lines.LineCount(), static_cast<unsigned long long>(views.logger->LinesDropped()),
        lines.MaxLines(),
        belowLimit ? (made == lines.LineCount() ? "  (equal)" : "  LOST BELOW THE LIMIT") : "");
    std::fflush(stdout);
    return !belowLimit || made == lines.LineCount();
}

constexpr int kGiPoints = 65535;

bool GiThroughMaster() {
    bench::ViewsWindow views;
    sim::Iec104OutstationConfig config;
    config.giSequence = true;
    for (int i = 0; i < kGiPoints; ++i) {
        config.points.push_back({sim::SimPointType::Float, kFirstIoa + static_cast<uint32_t>(i),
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
        char value[32];
        for (int first = 0; first < kGiPoints; first += kPerAsdu) {
            asdu.clear();
            for (int p = first; p < std::min(first + kPerAsdu, kGiPoints); ++p) {
                std::snprintf(value, sizeof value, "%.3f", static_cast<double>(p % 1000));
                asdu.push_back(CWndInfo::MakePointUpdate(POINT_MEASURED, p, value));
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
    ok = GiThroughMaster() && ok;
    ok = GiPostedDirectly() && ok;
    return ok ? 0 : 1;
}
