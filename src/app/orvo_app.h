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

#include "app/main_frame.h"
#include "session/demo_outstation.h"

class QTimer;

namespace orvo::gui {

struct AppOptions {
    bool help = false;
    bool trace = false;
    bool simulator = false;  // the outstation simulator as the device
    bool start = false;      // Start test once the window is up
    bool parse = false;      // real-time parsing on from the start
    // The protocol preselected in the selector; none keeps the first.
    std::optional<Protocol> protocol;
    std::string configDir;   // another configuration folder
    std::string layoutPath;  // another layout file
    std::string grabPath;    // a PNG of the window, then the window closes
    int grabDelayMs = 3000;  // from the link coming up to the grab
    // Points of a trend chart opened with the run: (kind, point number).
    std::vector<std::pair<int32_t, int32_t>> trendPoints;
    bool showStats = false;  // the statistics pane in front of the output pane
    double simChanges = 0;   // spontaneous changes per second of the simulator; 0: its default
};

// The program's own "--" options; anything else is left to Qt. False with a
// reason on a bad option.
bool ParseAppOptions(const std::vector<std::string>& args, AppOptions& options, std::string& error);
const char* AppUsage();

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

    AppOptions options_;
    QPointer<CMainFrame> frame_;
    CDemoOutstation outstation_;
    QTimer* grabTimer_ = nullptr;
    int exitCode_ = 0;
};

}  // namespace orvo::gui
