// A large capture opened in the window (文件 → 打开报文文件…) with real-time
// parsing on: 1,000,000 frames (argument or ORVO_CAPTURE_FRAMES) read back on
// the window's reading thread into the message view and the point tables of
// an offscreen main frame, as the operator's command does, until the view
// has shown every line. Reported: seconds, frames/s, the peak resident
// memory, and what the views hold; beside it `tshark -r` over the same file
// when tshark is there. The machine may be shared: its load is printed too.

#include <unistd.h>

#include <QAbstractItemView>
#include <QApplication>
#include <QEventLoop>
#include <QTimer>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "app/main_frame.h"
#include "bench_views_common.h"
#include "capture_flood.h"
#include "runtime/config_mgr.h"
#include "views/file_dialog.h"
#include "views/line_view.h"
#include "views/logger_view.h"
#include "views/resource_ids.h"

namespace {

using namespace orvo;
namespace fs = std::filesystem;

int64_t FrameCount(int argc, char** argv) {
    const char* text = argc > 1 ? argv[1] : std::getenv("ORVO_CAPTURE_FRAMES");
    const long long n = text ? std::strtoll(text, nullptr, 10) : 0;
    return n > 0 ? n : 1'000'000;
}

double Seconds(std::chrono::steady_clock::time_point since) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

std::string LoadAverage() {
    std::ifstream in("/proc/loadavg");
    std::string one, five;
    in >> one >> five;
    return one + " " + five;
}

// A configuration folder of its own: the shipped files, the device's port,
// and real-time parsing on.
std::string MakeConfig(const fs::path& folder) {
    const fs::path config = folder / "config";
    fs::create_directories(config);
    for (const auto& entry : fs::directory_iterator(CConfigMgr::Instance().ConfigDir())) {
        if (entry.is_regular_file()) fs::copy_file(entry.path(), config / entry.path().filename());
    }
    std::ofstream(config / "protocals.json", std::ios::trunc)
        << R"({"iec104_master": {"remote_addr": "127.0.0.1", "remote_port": 2404}})";
    std::ofstream(config / "settings.json", std::ios::trunc) << R"({"realtime_parse": true})";
    return config.string() + "/";
}

int Rows(const QWidget* pane) {
    int rows = 0;
    for (auto* view : pane->findChildren<QAbstractItemView*>()) {
        if (view->model() != nullptr) rows += view->model()->rowCount();
    }
    return rows;
}

}  // namespace

int main(int argc, char** argv) {
    orvo::bench::UseOffscreen();
    QApplication app(argc, argv);
    const int64_t frames = FrameCount(argc, argv);
    const fs::path folder =
        fs::temp_directory_path() / ("orvo-bench-window-" + std::to_string(getpid()));
    fs::create_directories(folder);
    const std::string file = (folder / "flood.pcap").string();
    bench::WriteFloodCapture(file, frames);
    CConfigMgr::Instance().SetConfigDir(MakeConfig(folder));
    CConfigMgr::Instance().ParseFlag = true;

    bool ok = true;
    {
        gui::MainFrameOptions options;
        options.layoutPath = (folder / "orvo.xml").string();
        gui::CMainFrame frame(options);
        frame.resize(1280, 800);
        frame.show();
        QCoreApplication::processEvents();
        gui::SetFileDialogPresenter(
            [&](QWidget*, const gui::FileDialogRequest&) { return QString::fromStdString(file); });

        std::printf("load average (1, 5 min): %s\n", LoadAverage().c_str());
        bench::ResetPeakRss();
        const double rssBefore = bench::StatusMiB("VmRSS");
        const auto began = std::chrono::steady_clock::now();
        frame.Action(ids::ID_FILE_OPEN_CAPTURE)->trigger();
        auto* view = qobject_cast<gui::CLoggerView*>(frame.DocumentView(gui::DocKind::Messages));
        if (view == nullptr) return 1;
        const std::function<size_t()> pending = view->PendingLinesProbe();
        // Done when the reading has ended and the view has shown every line.
        QEventLoop loop;
        QTimer check;
        QObject::connect(&check, &QTimer::timeout, [&] {
            const bool done = frame.Action(ids::ID_START_TEST)->isEnabled() && pending() == 0;
            if (done || Seconds(began) > 600) loop.quit();
        });
        check.start(5);
        loop.exec();
        const double seconds = Seconds(began);
        const CLineStore& store = view->TextView()->Store();
        ok = frame.Action(ids::ID_START_TEST)->isEnabled();
        std::printf(
            "window read-back, %lld frames, parsing on: %.2f s (%.0f frames/s)%s\n"
            "  peak RSS %.0f MiB (%.0f MiB before), message view %zu lines / %.0f MiB held, "
            "%llu let go at its limit (%zu lines / %zu MiB), point rows %d\n",
            static_cast<long long>(frames), seconds, static_cast<double>(frames) / seconds,
            ok ? "" : " (gave up)", bench::StatusMiB("VmHWM"), rssBefore, store.LineCount(),
            static_cast<double>(store.TextBytes()) / (1 << 20),
            static_cast<unsigned long long>(view->LinesDropped()), store.MaxLines(),
            store.MaxBytes() >> 20, Rows(frame.PaneWindow(ids::ID_PANE_DATA)));
        gui::SetFileDialogPresenter({});
        frame.close();
    }

    if (std::system("command -v tshark > /dev/null 2>&1") == 0) {
        const auto began = std::chrono::steady_clock::now();
        const int status = std::system(("tshark -r " + file + " > /dev/null 2>&1").c_str());
        std::printf("tshark -r, same file: %.2f s%s\n", Seconds(began),
                    status == 0 ? "" : " (failed)");
    } else {
        std::printf("tshark -r: not installed\n");
    }
    fs::remove_all(folder);
    return ok ? 0 : 1;
}
