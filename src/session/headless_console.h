#pragma once
// The console of a headless run: every output-pane and message-view line as
// "OUT|MSG <colour> <text>" on one stream, the data pane's updates kept as
// the points table, and the link statistics at the end.

#include <cstdint>
#include <functional>
#include <mutex>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "runtime/link_stats.h"
#include "runtime/mailbox.h"
#include "runtime/window_message.h"
#include "runtime/wnd_info.h"
#include "session/headless_csv.h"

namespace orvo {

const char* ConsoleColourName(int32_t colour);
// The printed form of a text appended to `out`: "PREFIX colour line" for
// each of its lines (a final CR LF ends the text, it adds no line). Returns
// the number of lines.
size_t AppendConsoleLines(std::string& out, const char* prefix, int32_t colour,
                          std::string_view text);
// The same written to `out` at once.
void PrintConsoleLine(std::ostream& out, const char* prefix, int32_t colour,
                      const std::string& text);
// "STAT name value" lines of a run's link statistics, printed at its end.
void PrintStatLines(std::ostream& out, const LinkStatsSnapshot& stats, uint64_t elapsedMs);

// Registers itself as the output pane, the message view and the data pane
// until Close (or its end). A posted line is formatted once, on the posting
// thread, into the bytes waiting for the console, in posting order; a point
// update is kept as the latest of its point, for the points table, which it
// fills at Close. Nothing is queued line by line.
class CHeadlessConsole : private platform::Window {
public:
    // What may wait for the console at most: far beyond any flood's backlog.
    // Beyond it the oldest waiting lines go, and a line says how many.
    static constexpr size_t kMaxPendingLines = 4'000'000;
    static constexpr size_t kMaxPendingBytes = size_t(512) << 20;

    CHeadlessConsole(std::ostream& out, HeadlessPointTable& points,
                     size_t maxPendingLines = kMaxPendingLines,
                     size_t maxPendingBytes = kMaxPendingBytes);
    ~CHeadlessConsole() override;
    CHeadlessConsole(const CHeadlessConsole&) = delete;
    CHeadlessConsole& operator=(const CHeadlessConsole&) = delete;

    // Called (on the posting thread, once until the next Drain) when the
    // first line after a Drain arrives.
    void SetWakeup(std::function<void()> wakeup);
    // Called with every point update as it is posted (on the posting
    // thread, one at a time): the point check sees each value, not only
    // the latest. Set before the run.
    void SetPointObserver(std::function<void(const PointUpdate&)> observer);
    // Prints everything waiting; false when nothing was.
    bool Drain();
    // Nothing reaches the console any more.
    void Close();

private:
    void Post(WindowMessage message) override;
    void PostPoints(const PointUpdate* points, size_t count) override;
    void PostText(uint32_t msg, std::string_view text, int32_t colour) override;
    void AddTextLocked(uint32_t msg, std::string_view text, int32_t colour);
    // The last waiting chunk, or a new one, with room for `bytes` more.
    std::string& ChunkWithRoomLocked(size_t bytes);
    void DropOldestLocked();

    // The printed lines wait in chunks that are written one after the other
    // and used again: a flood's batch neither moves what it holds as it grows
    // nor touches fresh memory.
    static constexpr size_t kChunkBytes = size_t(256) << 10;
    static constexpr size_t kMaxSpareChunks = 64;
    // "MSG green " and a line break: the most a line adds to its text.
    static constexpr size_t kMaxHeadBytes = 12;

    std::ostream& out_;
    HeadlessPointTable& points_;
    const size_t maxLines_;
    const size_t maxBytes_;

    std::mutex lock_;                   // guards the members below
    std::vector<std::string> pending_;  // printed form of the lines not yet written
    std::vector<std::string> spare_;
    size_t pendingLines_ = 0;
    size_t pendingBytes_ = 0;
    uint64_t dropped_ = 0;  // lines let go as the oldest since the last Drain
    bool woken_ = false;    // the wake-up ran since the last Drain
    std::function<void()> wakeup_;
    std::function<void(const PointUpdate&)> observer_;
    // The latest update of each point, in the order the points first came;
    // the points table gets them at Close.
    detail::PointIndex pointIndex_;
    std::vector<PointUpdate> latest_;

    std::vector<std::string> printed_;  // the chunks being written
    CWndInfo regOut_;
    CWndInfo regMsg_;
    CWndInfo regData_;
};

}  // namespace orvo
