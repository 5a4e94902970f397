// orvo: the master station test tool's window.

#include <QApplication>
#include <cstdio>
#include <cstdlib>

#include "app/orvo_app.h"

int main(int argc, char** argv) {
    orvo::gui::AppOptions options;
    std::string problem;
    switch (orvo::gui::ReadAppOptions(std::vector<std::string>(argv + 1, argv + argc), options,
                                      problem)) {
        case orvo::platform::ArgResult::Ok:
            break;
        case orvo::platform::ArgResult::Help:
            std::fputs(orvo::platform::HelpText(orvo::gui::AppTable(options)).c_str(), stdout);
            return 0;
        case orvo::platform::ArgResult::Error:
            std::fputs(orvo::platform::ErrorLine("orvo", problem).c_str(), stderr);
            return orvo::platform::kExitBadArguments;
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
