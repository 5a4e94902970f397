// orvo: the master station test tool's window.

#include <QApplication>
#include <cstdio>
#include <cstdlib>

#include "app/orvo_app.h"

int main(int argc, char** argv) {
    orvo::gui::AppOptions options;
    std::string error;
    if (!orvo::gui::ParseAppOptions(std::vector<std::string>(argv + 1, argv + argc), options,
                                    error)) {
        std::fprintf(stderr, "orvo: %s\n%s", error.c_str(), orvo::gui::AppUsage());
        return 2;
    }
    if (options.help) {
        std::fputs(orvo::gui::AppUsage(), stdout);
        return 0;
    }
    if (!std::getenv("DISPLAY") && !std::getenv("WAYLAND_DISPLAY") &&
        !std::getenv("QT_QPA_PLATFORM")) {
        std::fprintf(stderr,
                     "orvo: no display (DISPLAY and WAYLAND_DISPLAY are unset); orvo-cli runs a "
                     "test without one\n");
        return 1;
    }
    QApplication app(argc, argv);
    orvo::gui::COrvoApp orvo(options);
    if (!orvo.InitInstance()) return 1;
    const int status = app.exec();
    return status != 0 ? status : orvo.ExitCode();
}
