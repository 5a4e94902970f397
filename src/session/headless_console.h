#pragma once
// The console of a headless run: every output-pane and message-view line as
// "OUT|MSG <colour> <text>" on one stream, the data pane's updates kept as
// the points table, and the link statistics at the end.

#include <cstdint>
#include <functional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "platform/window.h"
#include "runtime/link_stats.h"
#include "runtime/mailbox.h"
#include "runtime/wnd_info.h"
#include "session/headless_csv.h"

namespace orvo {

const char* ConsoleColourName(int32_t colour);
// The printed form of a text appended to `out`: "PREFIX colour line" for
// each of its lines.
void AppendConsoleLines(std::string& out, const char* prefix, int32_t colour,
                        std::string_view text);
// The same written to `out` at once.
void PrintConsoleLine(std::ostream& out, const char* prefix, int32_t colour,
                      const std::string& text);
// "STAT name value" lines of a run's link statistics, printed at its end.
void PrintStatLines(std::ostream& out, const LinkStatsSnapshot& stats, uint64_t elapsedMs);

// Registers the output pane, the message view and the data pane on one
// mailbox, which keeps their lines in posting order, until Close (or its end).
class CHeadlessConsole {
public:
    CHeadlessConsole(std::ostream& out, HeadlessPointTable& points);
    CHeadlessConsole(const CHeadlessConsole&) = delete;
    CHeadlessConsole& operator=(const CHeadlessConsole&) = delete;

    Mailbox& Box() { return box_; }
    // Prints everything pending and keeps the point updates. `frameLine`,
    // when given, sees each message-view line that is a frame (sent blue,
    // received red).
    void Drain(const std::function<void(const std::string&)>& frameLine = {});
    // Nothing reaches the console any more.
    void Close();

private:
    std::ostream& out_;
    HeadlessPointTable& points_;
    Mailbox box_;
    CWndInfo regOut_;
    CWndInfo regMsg_;
    CWndInfo regData_;
    std::string printed_;               // a batch's lines, written at once
    std::vector<WindowMessage> batch_;  // keeps its room from batch to batch
};

}  // namespace orvo
