/*
 * Turns posted text and point updates into the coloured lines and the points table of a headless
 * run. Text is formatted under lock_ into chunks by the thread that posts it; Drain swaps the
 * chunks out, writes them without holding the lock and hands them back for reuse. Point updates
 * print nothing and reach the caller's table only in Close. So the last Drain has to come before
 * Close, the table is read after it, and both stream and table must outlive the console.
 */
#include "session/headless_console.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "runtime/mailbox.h"
#include "runtime/records.h"

namespace orvo {

// A name may have six letters at most: with a three-letter prefix, two blanks and the line break
// that makes the 12 bytes of kMaxHeadBytes.
const char* ConsoleColourName(int32_t colour) {
    switch (colour) {
        case COLOR_RED:
            return "red";
        case COLOR_BLUE:
            return "blue";
        case COLOR_GREEN:
            return "green";
        default:
            return "black";
    }
}

namespace {

// "PREFIX colour " in front of each line of `body`; a last line break ends
// the last line and adds none. Runs on the master's thread for every line of
// a flood: no allocation but the output's own growth.
size_t AppendLines(std::string& out, const char* prefix, int32_t colour, std::string_view body) {
    char head[48];
    // The clamp keeps the head inside its 48 bytes: 32 of prefix, two blanks and a five-letter
    // name take 39.
    const size_t prefixSize = std::min<size_t>(std::strlen(prefix), 32);
    const char* name = ConsoleColourName(colour);
    const size_t nameSize = std::strlen(name);
    std::memcpy(head, prefix, prefixSize);
    head[prefixSize] = ' ';
    std::memcpy(head + prefixSize + 1, name, nameSize);
    head[prefixSize + 1 + nameSize] = ' ';
    const std::string_view headText(head, prefixSize + nameSize + 2);
    size_t lines = 0;
    size_t start = 0;
    while (true) {
        // An empty body still gives one line, a head with no text. "a\nb\n" gives two, as the
        // second break is the last byte and ends the loop.
        const size_t end = body.find('\n', start);
        std::string_view line =
            body.substr(start, end == std::string_view::npos ? end : end - start);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        out.append(headText).append(line).push_back('\n');
        ++lines;
        if (end == std::string_view::npos || end + 1 >= body.size()) break;
        start = end + 1;
    }
    return lines;
}

}  // namespace

size_t AppendConsoleLines(std::string& out, const char* prefix, int32_t colour,
                          std::string_view text) {
    std::string_view body = text;
    if (body.size() >= 2 && body.substr(body.size() - 2) == "\r\n") body.remove_suffix(2);
    return AppendLines(out, prefix, colour, body);
}

void PrintConsoleLine(std::ostream& out, const char* prefix, int32_t colour,
                      const std::string& text) {
    thread_local std::string lines;  // keeps its room from call to call
    lines.clear();
    AppendConsoleLines(lines, prefix, colour, text);
    out.write(lines.data(), static_cast<std::streamsize>(lines.size()));
}

void PrintStatLines(std::ostream& out, const LinkStatsSnapshot& stats, uint64_t elapsedMs) {
    std::string text;
    for (const auto& [name, value] : StatLines(stats, elapsedMs)) {
        text += "STAT " + name + ' ' + value + '\n';
    }
    out.write(text.data(), static_cast<std::streamsize>(text.size()));
    out.flush();
}

// Limits of 0 become 1. The registrations are declared last in the class, so the lock and the
// buffers exist before the first post can arrive.
CHeadlessConsole::CHeadlessConsole(std::ostream& out, HeadlessPointTable& points,
                                   size_t maxPendingLines, size_t maxPendingBytes)
    : out_(out),
      points_(points),
      maxLines_(std::max<size_t>(maxPendingLines, 1)),
      maxBytes_(std::max<size_t>(maxPendingBytes, 1)),
      regOut_(VIEW_OUTPUT, this),
      regMsg_(VIEW_MESSAGES, this),
      regData_(VIEW_DATA, this) {}

CHeadlessConsole::~CHeadlessConsole() {
    Close();  // no post may reach a half-destroyed console
}

void CHeadlessConsole::SetWakeup(std::function<void()> wakeup) {
    std::lock_guard<std::mutex> lock(lock_);
    wakeup_ = std::move(wakeup);
}

void CHeadlessConsole::Post(WindowMessage message) {
    if (auto* t = std::get_if<TextBuffer>(&message.payload)) {
        std::string_view text = t->text;
        if (text.size() >= 2 && text.substr(text.size() - 2) == "\r\n") text.remove_suffix(2);
        PostText(message.msg, text, t->colour);
    } else if (auto* u = std::get_if<PointUpdate>(&message.payload)) {
        PostPoints(u, 1);
    }
}

void CHeadlessConsole::SetPointObserver(std::function<void(const PointUpdate&)> observer) {
    std::lock_guard<std::mutex> lock(lock_);
    observer_ = std::move(observer);
}

void CHeadlessConsole::PostPoints(const PointUpdate* points, size_t count) {
    std::lock_guard<std::mutex> lock(lock_);
    for (size_t i = 0; i < count; ++i) {
        const PointUpdate& u = points[i];
        // Runs with lock_ held, so an observer must not post to this console or call its methods;
        // a lock it takes comes after lock_ in the locking order.
        if (observer_) observer_(u);
        // Kind in the high half, point in the low: kind 3, point 5 is 0x300000005. The casts to
        // unsigned keep a negative point from spreading its sign into the kind.
        const uint64_t key =
            (uint64_t{static_cast<uint32_t>(u.kind)} << 32) | static_cast<uint32_t>(u.point);
        bool inserted = false;
        // A new key is given the index that push_back is about to fill, so the index and latest_
        // must grow together.
        const uint32_t at =
            pointIndex_.FindOrInsert(key, static_cast<uint32_t>(latest_.size()), inserted);
        if (inserted) {
            latest_.push_back(u);
        } else {
            latest_[at] = u;
        }
    }
}

void CHeadlessConsole::PostText(uint32_t msg, std::string_view text, int32_t colour) {
    std::function<void()> wake;
    {
        std::lock_guard<std::mutex> lock(lock_);
        AddTextLocked(msg, text, colour);
        if (!woken_) {
            woken_ = true;
            wake = wakeup_;
        }
    }
    // Called on a copy after the lock is released, so the wake-up may itself use the console.
    if (wake) wake();
}

std::string& CHeadlessConsole::ChunkWithRoomLocked(size_t bytes) {
    if (!pending_.empty()) {
        std::string& last = pending_.back();
        // A chunk is filled only within its capacity, so appending never reallocates it.
        if (last.capacity() - last.size() >= bytes) return last;
    }
    std::string chunk;
    if (!spare_.empty()) {
        chunk = std::move(spare_.back());
        spare_.pop_back();
    }
    chunk.reserve(std::max(kChunkBytes, bytes));
    return pending_.emplace_back(std::move(chunk));
}

void CHeadlessConsole::AddTextLocked(uint32_t msg, std::string_view text, int32_t colour) {
    const bool output = msg == WM_OUTPUT_TEXT;
    // Room for the printed lines at most: the text and a head for each line.
    const size_t lines = static_cast<size_t>(std::count(text.begin(), text.end(), '\n')) + 1;
    // For "a\nb" this asks for 3 + 2 * 12 = 27 bytes, and the two printed lines take 24.
    std::string& chunk = ChunkWithRoomLocked(text.size() + lines * kMaxHeadBytes);
    const size_t before = chunk.size();
    // The text as posted, before the CR LF a TextBuffer would add.
    pendingLines_ += AppendLines(chunk, output ? "OUT" : "MSG", colour, text);
    pendingBytes_ += chunk.size() - before;
    // Comes last because it may erase the chunk that the reference points to.
    if (pendingLines_ > maxLines_ || pendingBytes_ > maxBytes_) DropOldestLocked();
}

// Only a console stalled for far more than a flood gets here.
void CHeadlessConsole::DropOldestLocked() {
    while ((pendingLines_ > maxLines_ || pendingBytes_ > maxBytes_) && !pending_.empty()) {
        std::string& first = pending_.front();
        size_t cut = 0;
        // Whole lines are cut from the front until both limits hold; cut is subtracted here
        // because pendingBytes_ is lowered only after the loop. A single line longer than
        // maxBytes_ is dropped itself.
        while ((pendingLines_ > maxLines_ || pendingBytes_ - cut > maxBytes_) &&
               cut < first.size()) {
            const size_t end = first.find('\n', cut);
            cut = end == std::string::npos ? first.size() : end + 1;
            --pendingLines_;
            ++dropped_;
        }
        if (cut == 0 && pending_.size() == 1) break;  // nothing left to let go
        pendingBytes_ -= cut;
        first.erase(0, cut);
        if (first.empty() && pending_.size() > 1) pending_.erase(pending_.begin());
    }
}

bool CHeadlessConsole::Drain() {
    uint64_t dropped = 0;
    {
        std::lock_guard<std::mutex> lock(lock_);
        // printed_ is empty here, so pending_ starts afresh. It is used below without the lock, so
        // only one thread may drain at a time.
        printed_.swap(pending_);
        pendingLines_ = 0;
        pendingBytes_ = 0;
        dropped = std::exchange(dropped_, 0);
        // Reset under the same lock as the swap: a later line is either in this batch or causes a
        // new wake-up.
        woken_ = false;
    }
    if (dropped > 0) {
        std::string report;
        // Reported ahead of the batch, where the dropped lines would have stood.
        AppendConsoleLines(report, "MSG", COLOR_RED, Mailbox::DroppedLinesText(dropped));
        out_.write(report.data(), static_cast<std::streamsize>(report.size()));
    }
    if (dropped == 0 && printed_.empty()) return false;
    for (std::string& chunk : printed_) {
        out_.write(chunk.data(), static_cast<std::streamsize>(chunk.size()));
        // Clearing keeps the capacity, which is what makes a spare chunk worth keeping.
        chunk.clear();
    }
    out_.flush();
    // The chunks are used again, as many as a flood's batch needs at most.
    std::lock_guard<std::mutex> lock(lock_);
    for (std::string& chunk : printed_) {
        if (spare_.size() < kMaxSpareChunks) spare_.push_back(std::move(chunk));
    }
    printed_.clear();
    return true;
}

void CHeadlessConsole::Close() {
    regOut_.Unregister();
    regMsg_.Unregister();
    regData_.Unregister();
    // Nothing posts any more: the table takes the latest value of each point.
    std::lock_guard<std::mutex> lock(lock_);
    // latest_ is kept, so a second Close, as from the destructor, stores the same values again.
    for (const PointUpdate& u : latest_) points_[{u.kind, u.point}] = u;
}

}  // namespace orvo
