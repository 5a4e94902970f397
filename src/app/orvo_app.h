#pragma once
// The application object: the program's settings identity, the message boxes,
// the main frame, and the things `make run`, the screenshot script and the
// smoke test ask for on the command line (a simulator as the device, a run
// started at once, a grab of the window).

#include <QPointer>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "app/app_options.h"
#include "app/main_frame.h"
#include "session/demo_outstation.h"

class QTimer;
class QTranslator;

namespace orvo::gui {

// Loads Qt's own Chinese texts (its file dialog, the toolbar menu) from the
// system's Qt translations, the script chosen by `locale` (QLocale's name),
// and installs them. Null when the translation files are not there.
QTranslator* InstallQtTranslation(const QString& locale);

class COrvoApp {
public:
    static constexpr int kExitGrabFailed = 3;

    explicit COrvoApp(AppOptions options);
    ~COrvoApp();
    COrvoApp(const COrvoApp&) = delete;
    COrvoApp& operator=(const COrvoApp&) = delete;

    // Start-up: false when the program cannot start.
    bool InitInstance();
    CMainFrame* Frame() const { return frame_; }
    // The exit status once the event loop has ended.
    int ExitCode() const { return exitCode_; }

private:
    void WatchForGrab();
    // --point-list: the list kept for the protocol, served by the simulator.
    void ImportPointListOption();

    AppOptions options_;
    QPointer<CMainFrame> frame_;
    CDemoOutstation outstation_;
    QTimer* grabTimer_ = nullptr;
    int exitCode_ = 0;
};

}  // namespace orvo::gui
