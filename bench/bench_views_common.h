#pragma once
// What the view benchmarks share: the offscreen application, the process's
// memory and CPU figures, and the three views in one shown window.

#include <sys/resource.h>
#include <time.h>

#include <QApplication>
#include <QSplitter>
#include <QTabWidget>
#include <QVBoxLayout>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include "views/logger_view.h"
#include "views/pane_data.h"
#include "views/pane_output.h"

namespace orvo::bench {

// Offscreen unless the caller chose a platform; call before making the QApplication.
inline void UseOffscreen() {
    if (!std::getenv("QT_QPA_PLATFORM")) setenv("QT_QPA_PLATFORM", "offscreen", 1);
}

inline int64_t NowNs() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

inline double ProcessCpuSeconds() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
           static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

inline double ThreadCpuSeconds() {
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) / 1e9;
}

// A field of /proc/self/status in MiB (VmRSS, VmHWM).
inline double StatusMiB(const char* field) {
    std::ifstream in("/proc/self/status");
    std::string line;
    const std::string key = std::string(field) + ":";
    while (std::getline(in, line)) {
        if (line.rfind(key, 0) == 0) return std::strtod(line.c_str() + key.size(), nullptr) / 1024;
    }
    return 0;
}

// Starts a new peak of the resident set (VmHWM) from the present size.
inline void ResetPeakRss() {
    std::ofstream("/proc/self/clear_refs") << "5";
}

// The application, timing every event it delivers on the GUI thread: the
// longest one in CPU time is what the views themselves cost at worst, apart
// from how long the machine kept the thread waiting.
class TimedApplication : public QApplication {
public:
    using QApplication::QApplication;

    bool notify(QObject* receiver, QEvent* event) override {
        if (depth_++ > 0) {
            const bool handled = QApplication::notify(receiver, event);
            --depth_;
            return handled;
        }
        const double cpu0 = ThreadCpuSeconds();
        const int64_t wall0 = NowNs();
        const bool handled = QApplication::notify(receiver, event);
        const double cpu = ThreadCpuSeconds() - cpu0;
        if (cpu > worstCpu_) {
            worstCpu_ = cpu;
            worstWallOfCpu_ = static_cast<double>(NowNs() - wall0) / 1e9;
        }
        --depth_;
        return handled;
    }
    void ResetWorst() { worstCpu_ = worstWallOfCpu_ = 0; }
    double WorstCpuMs() const { return worstCpu_ * 1e3; }
    double WorstWallOfCpuMs() const { return worstWallOfCpu_ * 1e3; }

private:
    int depth_ = 0;
    double worstCpu_ = 0;
    double worstWallOfCpu_ = 0;
};

// The three views as the main window shows them, with the measured values'
// table in front.
struct ViewsWindow {
    ViewsWindow() {
        auto* split = new QSplitter(Qt::Vertical, &window);
        auto* top = new QSplitter(Qt::Horizontal, split);
        logger = new gui::CLoggerView(top);
        data = new gui::CPaneData(top);
        output = new gui::CPaneOutput(split);
        auto* layout = new QVBoxLayout(&window);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->addWidget(split);
        data->Tabs()->setCurrentIndex(1);
        window.resize(1400, 900);
        window.show();
        QCoreApplication::processEvents();
    }
    QWidget window;
    gui::CLoggerView* logger = nullptr;
    gui::CPaneData* data = nullptr;
    gui::CPaneOutput* output = nullptr;
};

}  // namespace orvo::bench
