#pragma once
// orvo's own command-line options: the things `make run`, the screenshot
// script and the smoke test ask for (a simulator as the device, a run started
// at once, a grab of the window). Arguments without "--" are Qt's.

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/arg_reader.h"
#include "runtime/protocol.h"

namespace orvo::gui {

struct AppOptions {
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
    // The conformance test of the protocol opened and started (the grab waits
    // for its end instead of the link).
    bool conformance = false;
    double simChanges = 0;  // spontaneous changes per second of the simulator; 0: its default
    // A point list imported for the protocol chosen, the 对点 view opened
    // with the run; the simulator serves it.
    std::string pointList;
};

platform::ArgTable AppTable(AppOptions& options);
platform::ArgResult ReadAppOptions(const std::vector<std::string>& args, AppOptions& options,
                                   std::string& problem);

}  // namespace orvo::gui
