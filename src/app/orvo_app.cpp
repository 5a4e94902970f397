/*
 * Starts the application from its options and, if asked, ends it again with a picture of the
 * window. InitInstance settles the configuration, builds the main frame and then carries out the
 * options in turn. Steps that need a running event loop wait on single-shot timers: the run and
 * the conformance test for 300 ms, charts and the point check for 600 ms. WatchForGrab polls the
 * frame, writes the picture and closes the window. Closing destroys the frame, its destruction
 * quits the application, and exitCode_ keeps the outcome of the grab.
 */
#include "app/orvo_app.h"

#include <QApplication>
#include <QComboBox>
#include <QDateTime>
#include <QImage>
#include <QLibraryInfo>
#include <QLocale>
#include <QTimer>
#include <QTranslator>
#include <algorithm>
#include <cstdio>

#include "app/about_dlg.h"
#include "app/icons.h"
#include "app/main_frame.h"
#include "app/qt_message_box.h"
#include "config/point_descriptions.h"
#include "config/point_list.h"
#include "config/tool_settings.h"
#include "config/ui_language.h"
#include "platform/debug_output.h"
#include "runtime/config_mgr.h"
#include "runtime/protocol.h"
#include "runtime/records.h"
#include "runtime/trace.h"
#include "runtime/wnd_info.h"
#include "session/run_target.h"
#include "sim/sim_objects.h"
#include "views/resource_ids.h"

namespace orvo::gui {
namespace {

constexpr int kGrabPollMs = 100;
constexpr int kGrabGiveUpMs = 30000;
// A whole conformance run waits for the device's t1 and t3.
constexpr int kConformanceGiveUpMs = 180000;
// Charts and the point check wait twice this long, so changing it keeps them behind the start of
// the run.
constexpr int kStartDelayMs = 300;

}  // namespace

COrvoApp::COrvoApp(AppOptions options) : options_(std::move(options)) {}

COrvoApp::~COrvoApp() {
    // A frame that was closed has already deleted itself (WA_DeleteOnClose); the guarded pointer
    // is then null and the delete does nothing. The simulator is stopped after the window is gone.
    delete frame_.data();
    outstation_.Stop();
}

// Returns the installed translator, owned by qApp, or null when no file could be loaded; Qt's own
// texts then stay untranslated and start-up goes on.
QTranslator* InstallQtTranslation(const QString& locale) {
    auto* translator = new QTranslator(qApp);
    const QString file =
        QStringLiteral("qtbase_") + QString::fromStdString(QtTranslationFor(locale.toStdString()));
    if (!translator->load(file, QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
        delete translator;
        return nullptr;
    }
    QCoreApplication::installTranslator(translator);
    return translator;
}

bool COrvoApp::InitInstance() {
    if (options_.trace) platform::DebugOutput::EnableStderr();
    TraceScope scope("COrvoApp::InitInstance");
    // The framework's own settings (the download page among them) live here.
    QCoreApplication::setOrganizationName("Local AppWizard-Generated Applications");
    QCoreApplication::setApplicationName("Orvo");
    QCoreApplication::setApplicationVersion(kVersionText);
    QApplication::setWindowIcon(AppIcon());
    // Quitting is tied to the frame's destruction below instead, so closing some other last window
    // does not end the program.
    QApplication::setQuitOnLastWindowClosed(false);
    InstallQtMessageBoxes();
    InstallQtTranslation(QLocale::system().name());

    CConfigMgr& config = CConfigMgr::Instance();
    if (!options_.configDir.empty()) {
        std::string dir = options_.configDir;
        // The directory is given a closing slash if it lacks one: "conf" becomes "conf/", while
        // "conf/" stays. It is set before the stored settings are applied and the frame is built.
        if (dir.back() != '/') dir += '/';
        config.SetConfigDir(dir);
    }
    // The stored 实时解析报文 takes effect at once, not only once the dialog is confirmed.
    CToolSettings::ApplyAtStart(options_.parse);

    MainFrameOptions frameOptions;
    frameOptions.layoutPath = options_.layoutPath;
    auto* frame = new CMainFrame(frameOptions);
    frame_ = frame;
    frame->setAttribute(Qt::WA_DeleteOnClose);
    QObject::connect(frame, &QObject::destroyed, qApp, &QCoreApplication::quit);
    // A protocol whose position lies beyond the selector's entries is ignored, and the selector
    // keeps its current choice.
    if (options_.protocol && PositionOf(*options_.protocol) < frame->ProtocolSelector()->count()) {
        frame->ProtocolSelector()->setCurrentIndex(PositionOf(*options_.protocol));
    }
    frame->show();

    // Imported before the simulator starts, so the outstation already has the list's points when
    // it begins. Both fall back to Iec104 when no protocol is given.
    if (!options_.pointList.empty()) ImportPointListOption();
    if (options_.simulator) {
        std::string line;
        if (options_.simChanges > 0) outstation_.SetChangesPerSecond(options_.simChanges);
        const bool running = outstation_.Start(options_.protocol.value_or(Protocol::Iec104), line);
        CWndInfo::PostOutputText(line, running ? COLOR_GREEN : COLOR_RED);
    }
    if (options_.start) {
        // The frame is the timer's context, so the call is dropped if the window is destroyed
        // first. The enabled check makes this start obey the same rules as a click.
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
    if (!options_.pointList.empty()) {
        // After the run has opened its message view, so the check is the tab in front.
        QTimer::singleShot(kStartDelayMs * 2, frame, [frame] { frame->OpenPointCheck(); });
    }
    if (options_.conformance) {
        QTimer::singleShot(kStartDelayMs, frame, [frame] {
            if (CConformanceView* view = frame->OpenConformance()) view->Start();
        });
    }
    if (!options_.grabPath.empty()) WatchForGrab();
    return true;
}

void COrvoApp::ImportPointListOption() {
    const Protocol protocol = options_.protocol.value_or(Protocol::Iec104);
    const KindBases bases = ReadRunTarget(protocol).Bases();
    PointList list;
    std::string error;
    // A list that cannot be imported ends here, before saving, so the stored list stays as it was.
    // Single unreadable entries are only reported, and the rest is still used.
    if (!ImportPointList(options_.pointList, bases, list, error)) {
        CWndInfo::PostOutputText("无法导入点表 " + options_.pointList + ": " + error, COLOR_RED);
        return;
    }
    for (const ListProblem& p : list.problems) {
        CWndInfo::PostOutputText("点表无法读取: " + p.Text(), COLOR_RED);
    }
    // Saved before ShowListNames, which reads the names back from the stored file and not from
    // this list.
    SavePointList(PointListPath(DataKey(protocol)), list);
    frame_->ShowListNames();
    outstation_.SetPoints(sim::PointListObjects(list, bases));
}

void COrvoApp::WatchForGrab() {
    grabTimer_ = new QTimer(frame_);
    const qint64 began = QDateTime::currentMSecsSinceEpoch();
    // Holds the time the link or test was first seen ready, 0 until then. It is shared so that the
    // value lasts from one tick to the next, and it is not reset if the link drops later.
    auto upSince = std::make_shared<qint64>(0);
    QObject::connect(grabTimer_, &QTimer::timeout, frame_, [this, began, upSince] {
        const qint64 now = QDateTime::currentMSecsSinceEpoch();
        const CConformanceView* test = frame_->Conformance();
        const bool up = options_.conformance ? test != nullptr && test->Summary().has_value()
                                             : frame_->Link() == LinkStatus::Up;
        if (up && *upSince == 0) *upSince = now;
        // With a delay of 1500 ms and the link first seen at 2000 ms, the picture is taken at the
        // first tick from 3500 ms on.
        const bool ready = *upSince != 0 && now - *upSince >= options_.grabDelayMs;
        const int giveUp = options_.conformance ? kConformanceGiveUpMs : kGrabGiveUpMs;
        // After the time limit the picture is taken anyway, so a failed run still shows what the
        // window looked like.
        if (!ready && now - began < giveUp) return;
        // Stopped first, so no further tick can take a second picture while the window is closing.
        grabTimer_->stop();
        const QImage image = frame_->grab().toImage();
        const bool saved = image.save(QString::fromStdString(options_.grabPath), "PNG");
        if (!saved) std::fprintf(stderr, "orvo: cannot write %s\n", options_.grabPath.c_str());
        if (*upSince == 0)
            std::fprintf(stderr, options_.conformance ? "orvo: the conformance test did not end\n"
                                                      : "orvo: the link did not come up\n");
        // Success needs both a written file and a link or test that was ready at some time; a
        // picture taken without that still gives kExitGrabFailed.
        exitCode_ = saved && *upSince != 0 ? 0 : kExitGrabFailed;
        frame_->close();
    });
    grabTimer_->start(kGrabPollMs);
}

}  // namespace orvo::gui
