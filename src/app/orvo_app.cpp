#include "app/orvo_app.h"

#include <QApplication>
#include <QComboBox>
#include <QDateTime>
#include <QImage>
#include <QTimer>
#include <algorithm>
#include <cstdio>

#include "app/about_dlg.h"
#include "app/icons.h"
#include "app/main_frame.h"
#include "app/qt_message_box.h"
#include "config/point_descriptions.h"
#include "platform/debug_output.h"
#include "runtime/config_mgr.h"
#include "runtime/protocol.h"
#include "runtime/records.h"
#include "runtime/trace.h"
#include "runtime/wnd_info.h"
#include "views/resource_ids.h"

namespace orvo::gui {
namespace {

constexpr int kGrabPollMs = 100;
constexpr int kGrabGiveUpMs = 30000;
constexpr int kStartDelayMs = 300;

}  // namespace

const char* AppUsage() {
    return "usage: orvo [options]\n"
           "  --simulator        run the outstation simulator as the device, where the\n"
           "                     parameters point the master (loopback or a pty path)\n"
           "  --protocol P       preselect 104, ph101 or iec101\n"
           "  --start            start the test once the window is up\n"
           "  --parse            real-time parsing on from the start\n"
           "  --config DIR       another configuration folder\n"
           "  --layout FILE      another window layout file\n"
           "  --grab FILE        save a PNG of the window once the link has been up for\n"
           "                     --grab-delay MS (default 3000), then close the window\n"
           "  --trend K:P[,K:P]  open a trend chart of these points (kind 0..4, point\n"
           "                     number) with the run\n"
           "  --stats            show the statistics pane in front of the output pane\n"
           "  --sim-changes N    spontaneous changes per second of the 104 simulator\n"
           "  --trace            trace log to stderr\n";
}

bool ParseAppOptions(const std::vector<std::string>& args, AppOptions& options,
                     std::string& error) {
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        if (arg.rfind("--", 0) != 0) continue;  // Qt's own options
        auto value = [&](std::string& out) {
            if (i + 1 >= args.size()) {
                error = arg + " needs a value";
                return false;
            }
            out = args[++i];
            return true;
        };
        std::string v;
        if (arg == "--help") {
            options.help = true;
        } else if (arg == "--trace") {
            options.trace = true;
        } else if (arg == "--simulator") {
            options.simulator = true;
        } else if (arg == "--start") {
            options.start = true;
        } else if (arg == "--parse") {
            options.parse = true;
        } else if (arg == "--protocol") {
            if (!value(v)) return false;
            options.protocol = ProtocolFromOption(v);
            if (!options.protocol) {
                error = "--protocol: 104, ph101 or iec101";
                return false;
            }
        } else if (arg == "--config") {
            if (!value(options.configDir)) return false;
        } else if (arg == "--layout") {
            if (!value(options.layoutPath)) return false;
        } else if (arg == "--stats") {
            options.showStats = true;
        } else if (arg == "--sim-changes") {
            if (!value(v)) return false;
            char* end = nullptr;
            const double rate = std::strtod(v.c_str(), &end);
            if (v.empty() || *end != '\0' || !(rate > 0 && rate <= 10000)) {
                error = "--sim-changes: more than 0, at most 10000 per second";
                return false;
            }
            options.simChanges = rate;
        } else if (arg == "--trend") {
            if (!value(v)) return false;
            size_t at = 0;
            while (at <= v.size()) {
                const size_t comma = std::min(v.find(',', at), v.size());
                const std::string item = v.substr(at, comma - at);
                int kind = -1, point = 0;
                char tail = 0;
                if (std::sscanf(item.c_str(), "%d:%d%c", &kind, &point, &tail) != 2 || kind < 0 ||
                    kind > 4) {
                    error = "--trend: KIND:POINT[,KIND:POINT...] with KIND 0..4";
                    return false;
                }
                options.trendPoints.emplace_back(kind, point);
                at = comma + 1;
            }
        } else if (arg == "--grab") {
            if (!value(options.grabPath)) return false;
        } else if (arg == "--grab-delay") {
            if (!value(v)) return false;
            char* end = nullptr;
            const long ms = std::strtol(v.c_str(), &end, 10);
            if (v.empty() || *end != '\0' || ms < 0 || ms > 600000) {
                error = "--grab-delay: 0..600000 ms";
                return false;
            }
            options.grabDelayMs = static_cast<int>(ms);
        } else {
            error = "unknown option \"" + arg + "\"";
            return false;
        }
    }
    return true;
}

COrvoApp::COrvoApp(AppOptions options) : options_(std::move(options)) {}

COrvoApp::~COrvoApp() {
    delete frame_.data();
    outstation_.Stop();
}

bool COrvoApp::InitInstance() {
    if (options_.trace) platform::DebugOutput::EnableStderr();
    TraceScope scope("COrvoApp::InitInstance");
    // The framework's own settings (the download page among them) live here.
    QCoreApplication::setOrganizationName("Local AppWizard-Generated Applications");
    QCoreApplication::setApplicationName("Orvo");
    QCoreApplication::setApplicationVersion(kVersionText);
    QApplication::setWindowIcon(AppIcon());
    QApplication::setQuitOnLastWindowClosed(false);
    InstallQtMessageBoxes();

    CConfigMgr& config = CConfigMgr::Instance();
    if (!options_.configDir.empty()) {
        std::string dir = options_.configDir;
        if (dir.back() != '/') dir += '/';
        config.SetConfigDir(dir);
    }
    if (options_.parse) config.ParseFlag = true;

    MainFrameOptions frameOptions;
    frameOptions.layoutPath = options_.layoutPath;
    auto* frame = new CMainFrame(frameOptions);
    frame_ = frame;
    frame->setAttribute(Qt::WA_DeleteOnClose);
    QObject::connect(frame, &QObject::destroyed, qApp, &QCoreApplication::quit);
    if (options_.protocol && PositionOf(*options_.protocol) < frame->ProtocolSelector()->count()) {
        frame->ProtocolSelector()->setCurrentIndex(PositionOf(*options_.protocol));
    }
    frame->show();

    if (options_.simulator) {
        std::string line;
        if (options_.simChanges > 0) outstation_.SetChangesPerSecond(options_.simChanges);
        const bool running = outstation_.Start(options_.protocol.value_or(Protocol::Iec104), line);
        CWndInfo::PostOutputText(line, running ? COLOR_GREEN : COLOR_RED);
    }
    if (options_.start) {
        QTimer::singleShot(kStartDelayMs, frame, [frame] {
            if (QAction* start = frame->Action(ids::ID_START_TEST); start->isEnabled()) {
                start->trigger();
            }
        });
    }
    if (options_.showStats) frame->Action(ids::ID_PANE_STATS)->trigger();
    if (!options_.trendPoints.empty()) {
        std::vector<TrendPoint> points;
        for (auto [kind, point] : options_.trendPoints) {
            points.push_back(
                {kind, point,
                 QString("%1 %2").arg(QString::fromUtf8(PointKindLabel(kind))).arg(point)});
        }
        // After the run has opened its message view, so the chart is the tab in front.
        QTimer::singleShot(kStartDelayMs * 2, frame,
                           [frame, points] { frame->OpenTrendChart(points); });
    }
    if (!options_.grabPath.empty()) WatchForGrab();
    return true;
}

void COrvoApp::WatchForGrab() {
    grabTimer_ = new QTimer(frame_);
    const qint64 began = QDateTime::currentMSecsSinceEpoch();
    auto upSince = std::make_shared<qint64>(0);
    QObject::connect(grabTimer_, &QTimer::timeout, frame_, [this, began, upSince] {
        const qint64 now = QDateTime::currentMSecsSinceEpoch();
        const bool up = frame_->Link() == LinkStatus::Up;
        if (up && *upSince == 0) *upSince = now;
        const bool ready = *upSince != 0 && now - *upSince >= options_.grabDelayMs;
        if (!ready && now - began < kGrabGiveUpMs) return;
        grabTimer_->stop();
        const QImage image = frame_->grab().toImage();
        const bool saved = image.save(QString::fromStdString(options_.grabPath), "PNG");
        if (!saved) std::fprintf(stderr, "orvo: cannot write %s\n", options_.grabPath.c_str());
        if (*upSince == 0) std::fprintf(stderr, "orvo: the link did not come up\n");
        exitCode_ = saved && *upSince != 0 ? 0 : kExitGrabFailed;
        frame_->close();
    });
    grabTimer_->start(kGrabPollMs);
}

}  // namespace orvo::gui
