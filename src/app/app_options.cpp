/*
 * Describes the command line as a table whose handlers write straight into an AppOptions, and
 * passes that table to the shared argument reader. Values that need checking go through handlers
 * that return an empty text when they accept and the expected form when they refuse. The handlers
 * hold a reference to the options, so the options must outlive the table.
 */
#include "app/app_options.h"

#include <algorithm>
#include <climits>

namespace orvo::gui {
namespace {

// KIND:POINT[,KIND:POINT...], KIND 0..4.
std::string TakeTrendPoints(const std::string& text,
                            std::vector<std::pair<int32_t, int32_t>>& points) {
    const char* expected = "KIND:POINT[,KIND:POINT...] with KIND 0..4";
    // Items are collected here first, so a bad one late in the list leaves the caller's points as
    // they were: "1:5,9:2" reads 1:5, fails on kind 9 and adds nothing.
    std::vector<std::pair<int32_t, int32_t>> read;
    size_t at = 0;
    // The test is <= so that an empty last item is still looked at and refused: "1:5," has size 4,
    // the second pass starts at 4, finds no colon and fails. Empty text fails the same way. For
    // "1:5,2:7" the passes start at 0 and 4, and the next start, 8, ends the loop.
    while (at <= text.size()) {
        // Without a further comma find gives npos, the largest size_t, which min turns into the
        // end of the text.
        const size_t comma = std::min(text.find(',', at), text.size());
        const std::string item = text.substr(at, comma - at);
        const size_t colon = item.find(':');
        long kind = 0, point = 0;
        if (colon == std::string::npos ||
            !platform::ParseWholeNumber(item.substr(0, colon), 0, 4, false, kind) ||
            !platform::ParseWholeNumber(item.substr(colon + 1), INT_MIN, INT_MAX, false, point)) {
            return expected;
        }
        read.emplace_back(static_cast<int32_t>(kind), static_cast<int32_t>(point));
        at = comma + 1;
    }
    // Appends instead of replacing, so a second call adds its points to those of the first.
    points.insert(points.end(), read.begin(), read.end());
    return "";
}

}  // namespace

platform::ArgTable AppTable(AppOptions& o) {
    using platform::Flag;
    using platform::Text;
    platform::ArgTable table;
    table.title = "usage: orvo [options]\n";
    table.helpColumn = 21;
    table.onlyDoubleDash = true;
    // The range given for --grab-delay ends at 600000, so its value fits the int it is narrowed
    // to.
    table.options = {
        Flag({"--simulator"},
             "run the outstation simulator as the device, where the\n"
             "parameters point the master (loopback or a pty path)",
             [&o] { o.simulator = true; }),
        platform::Checked({"--protocol"}, "P", "preselect 104, ph101 or iec101",
                          [&o](const std::string& v) {
                              // Stored before it is judged: an unknown name leaves the protocol
                              // empty, and the emptiness then selects the refusal text.
                              o.protocol = ProtocolFromOption(v);
                              return o.protocol ? "" : "104, ph101 or iec101";
                          }),
        Flag({"--start"}, "start the test once the window is up", [&o] { o.start = true; }),
        Flag({"--parse"}, "real-time parsing on from the start", [&o] { o.parse = true; }),
        Text({"--config"}, "DIR", "another configuration folder",
             [&o](const std::string& v) { o.configDir = v; }),
        Text({"--layout"}, "FILE", "another window layout file",
             [&o](const std::string& v) { o.layoutPath = v; }),
        Text({"--grab"}, "FILE",
             "save a PNG of the window once the link has been up for\n"
             "--grab-delay MS, then close the window",
             [&o](const std::string& v) { o.grabPath = v; }),
        platform::Whole({"--grab-delay"}, "MS", "see --grab (default 3000)", {0, 600000},
                        [&o](long v) { o.grabDelayMs = static_cast<int>(v); }),
        platform::Checked({"--trend"}, "K:P[,K:P]",
                          "open a trend chart of these points (kind 0..4, point\n"
                          "number) with the run",
                          [&o](const std::string& v) { return TakeTrendPoints(v, o.trendPoints); }),
        Flag({"--stats"}, "show the statistics pane in front of the output pane",
             [&o] { o.showStats = true; }),
        Flag({"--conformance"},
             "open the conformance test and run it (with --grab: grab\nonce it has ended)",
             [&o] { o.conformance = true; }),
        platform::Real({"--sim-changes"}, "N",
                       "spontaneous changes per second of the 104 simulator", 0, 10000,
                       [&o](double v) { o.simChanges = v; }),
        Text(
            {"--point-list"}, "FILE",
            "import a point list (.xlsx or .csv, by its header names) for\n"
            "the protocol chosen and open the 对点 view with the run; the\n"
            "simulator serves its points",
            [&o](const std::string& v) { o.pointList = v; }, true),
        Flag({"--trace"}, "trace log to stderr", [&o] { o.trace = true; }),
        platform::HelpOption({"--help"}),
    };
    return table;
}

platform::ArgResult ReadAppOptions(const std::vector<std::string>& args, AppOptions& options,
                                   std::string& problem) {
    // The temporary table lives until ReadArgs returns, so its handlers stay valid throughout the
    // reading.
    return platform::ReadArgs(AppTable(options), args, problem);
}

}  // namespace orvo::gui
