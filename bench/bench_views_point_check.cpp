// The point check at a device's scale:
//  - a point list of 20,000 points imported from an Excel workbook (written
//    here with the writing library, shared strings as spreadsheets write
//    them) and from a CSV file (goal < 2 s each);
//  - the 对点 view with that list, fed through the data pane as the tool
//    feeds it, while another thread posts 10,000 changes per second to the
//    listed points: the worst lateness of a 10 ms GUI timer (goal < 100 ms),
//    the longest event and the GUI thread's CPU.
//   bench_views_point_check [POINTS [CHANGES_PER_S [SECONDS]]]
//   (default 20000 10000 10)

#include <xlsxwriter.h>

#include <QEventLoop>
#include <QTableView>
#include <QTimer>
#include <algorithm>
#include <atomic>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "bench_views_common.h"
#include "config/point_list.h"
#include "runtime/config_mgr.h"
#include "runtime/wnd_info.h"
#include "views/point_check_view.h"

namespace {

using namespace orvo;
using bench::NowNs;

// Status points, measured values and totals in equal parts, with ranges.
void WriteLists(int points, const std::string& xlsxPath, const std::string& csvPath) {
    lxw_workbook* book = workbook_new(xlsxPath.c_str());
    lxw_worksheet* sheet = workbook_add_worksheet(book, "点表");
    std::ofstream csv(csvPath, std::ios::binary);
    csv << "类型,点号,名称,单位,范围\r\n";
    const char* header[] = {"类型", "点号", "名称", "单位", "范围"};
    for (int c = 0; c < 5; ++c) worksheet_write_string(sheet, 0, c, header[c], nullptr);
    const char* kinds[] = {"遥信", "遥测", "遥脉"};
    for (int i = 0; i < points; ++i) {
        const int kind = i % 3;
        const int point = i / 3;
        const std::string name = std::string(kinds[kind]) + "点" + std::to_string(point);
        const char* range = kind == 0 ? "分/合" : kind == 1 ? "0~1000" : "";
        const lxw_row_t row = static_cast<lxw_row_t>(i + 1);
        worksheet_write_string(sheet, row, 0, kinds[kind], nullptr);
        worksheet_write_number(sheet, row, 1, point, nullptr);
        worksheet_write_string(sheet, row, 2, name.c_str(), nullptr);
        if (kind == 1) worksheet_write_string(sheet, row, 3, "kV", nullptr);
        if (*range) worksheet_write_string(sheet, row, 4, range, nullptr);
        csv << kinds[kind] << ',' << point << ',' << name << ',' << (kind == 1 ? "kV" : "") << ','
            << range << "\r\n";
    }
    workbook_close(book);
}

double ImportSeconds(const std::string& path, PointList& list) {
    const int64_t t0 = NowNs();
    std::string error;
    if (!ImportPointList(path, kDefaultBases, list, error)) {
        std::fprintf(stderr, "import failed: %s\n", error.c_str());
        std::exit(1);
    }
    return static_cast<double>(NowNs() - t0) / 1e9;
}

}  // namespace

int main(int argc, char** argv) {
    const int points = argc > 1 ? std::max(3, std::atoi(argv[1])) : 20000;
    const int perSecond = argc > 2 ? std::max(1, std::atoi(argv[2])) : 10000;
    const int seconds = argc > 3 ? std::max(1, std::atoi(argv[3])) : 10;

    bench::UseOffscreen();
    bench::TimedApplication app(argc, argv);
    const std::filesystem::path dir =
        std::filesystem::temp_directory_path() / ("orvo_bench_check_" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir / "config");
    CConfigMgr::Instance().SetConfigDir((dir / "config").string() + "/");

    const std::string xlsxPath = (dir / "list.xlsx").string();
    const std::string csvPath = (dir / "list.csv").string();
    WriteLists(points, xlsxPath, csvPath);
    PointList list;
    const double xlsxS = ImportSeconds(xlsxPath, list);
    const double csvS = ImportSeconds(csvPath, list);
    std::printf("import of %d points: .xlsx %.3f s, .csv %.3f s (goal < 2 s each)\n",
                static_cast<int>(list.points.size()), xlsxS, csvS);
    SavePointList(PointListPath("iec104_master"), list);

    bench::ViewsWindow views;
    auto* check = new gui::CPointCheckView("iec104_master", "IEC 104", kDefaultBases);
    views.data->SetPointSink(
        [check](const std::vector<std::pair<const PointUpdate*, uint64_t>>& batch) {
            check->ApplyBatch(batch);
        });
    check->resize(1400, 900);
    check->show();
    QCoreApplication::processEvents();

    // A 10 ms timer on the GUI thread: how late it fires is what the operator feels.
    int64_t worstLateNs = 0;
    int64_t expected = NowNs() + 10'000'000;
    QTimer probe;
    probe.setTimerType(Qt::PreciseTimer);
    probe.setInterval(10);
    QObject::connect(&probe, &QTimer::timeout, [&] {
        const int64_t now = NowNs();
        worstLateNs = std::max(worstLateNs, now - expected);
        expected = now + 10'000'000;
    });
    probe.start();

    // The poster: batches every 10 ms, each a run of listed points with new values.
    std::atomic<bool> done{false};
    const int perBatch = std::max(1, perSecond / 100);
    std::thread poster([&] {
        std::vector<PointUpdate> batch(static_cast<size_t>(perBatch));
        uint64_t n = 0;
        const int64_t start = NowNs();
        for (int tick = 0; tick < seconds * 100; ++tick) {
            for (PointUpdate& u : batch) {
                const ListedPoint& p = list.points[n % list.points.size()];
                const uint64_t round = n / list.points.size();
                u = p.kind == 0 ? CWndInfo::MakePointUpdate(p.kind, p.point, round % 2,
                                                            PointValueKind::Single)
                                : CWndInfo::MakePointUpdate(p.kind, p.point, round * 7 % 1200,
                                                            PointValueKind::Scaled);
                ++n;
            }
            CWndInfo::PostPointUpdates(batch.data(), batch.size());
            std::this_thread::sleep_until(std::chrono::steady_clock::time_point(
                std::chrono::nanoseconds(start + int64_t{tick + 1} * 10'000'000)));
        }
        done = true;
    });
    app.ResetWorst();
    const double cpu0 = bench::ThreadCpuSeconds();
    while (!done) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    poster.join();
    // Until the last post has reached the view.
    const int64_t waitFrom = NowNs();
    uint64_t before = 0;
    for (;;) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        uint64_t updates = 0;
        for (const CheckRow& r : check->Check().Rows()) updates += r.updates;
        if (updates == before && NowNs() - waitFrom > 200'000'000) break;
        before = updates;
    }
    const double guiCpu = bench::ThreadCpuSeconds() - cpu0;
    const CheckSummary s = check->Check().Summary();
    std::printf(
        "view with %d points, %d changes/s for %d s: worst GUI lateness %.1f ms (goal < "
        "100 ms), worst event %.1f ms CPU, GUI thread CPU %.2f s\n",
        points, perSecond, seconds, static_cast<double>(worstLateNs) / 1e6, app.WorstCpuMs(),
        guiCpu);
    std::printf("POINTS listed %d seen %d changed %d unseen %d unlisted %d\n", s.listed, s.seen,
                s.changed, s.unseen, s.unlisted);
    delete check;
    std::filesystem::remove_all(dir);
    return worstLateNs < 100'000'000 && xlsxS < 2 && csvS < 2 ? 0 : 1;
}
