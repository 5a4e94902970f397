#include "session/headless_console.h"

#include "runtime/records.h"

namespace orvo {
namespace {

// What may wait for the console at most: far beyond any flood's backlog.
constexpr size_t kMaxPendingLines = 4'000'000;
constexpr size_t kMaxPendingBytes = size_t(512) << 20;

}  // namespace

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

// Runs for every line of a flood: no copy per line, the caller writes the
// result at once.
void AppendConsoleLines(std::string& out, const char* prefix, int32_t colour,
                        std::string_view text) {
    std::string_view body = text;
    if (body.size() >= 2 && body.substr(body.size() - 2) == "\r\n") body.remove_suffix(2);
    // "PREFIX colour " once per text, then copied in front of each line.
    std::string head;  // short: kept in the object itself
    head.append(prefix).append(1, ' ').append(ConsoleColourName(colour)).append(1, ' ');
    size_t start = 0;
    while (true) {
        const size_t end = body.find('\n', start);
        std::string_view line =
            body.substr(start, end == std::string_view::npos ? end : end - start);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        out.reserve(out.size() + head.size() + line.size() + 1);
        out.append(head).append(line).push_back('\n');
        if (end == std::string_view::npos || end + 1 >= body.size()) break;
        start = end + 1;
    }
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

CHeadlessConsole::CHeadlessConsole(std::ostream& out, HeadlessPointTable& points)
    : out_(out),
      points_(points),
      regOut_(VIEW_OUTPUT, &box_),
      regMsg_(VIEW_MESSAGES, &box_),
      regData_(VIEW_DATA, &box_) {
    // Every line is printed, whatever the rate: the box refuses none, and
    // only a console stalled for far more than a flood lets the oldest go
    // (and says so).
    box_.KeepNewestText(kMaxPendingLines, kMaxPendingBytes);
}

void CHeadlessConsole::Drain(const std::function<void(const std::string&)>& frameLine) {
    printed_.clear();
    box_.TakeBatch(batch_);
    if (const uint64_t gone = box_.TakeOldestDropped()) {
        AppendConsoleLines(printed_, "MSG", COLOR_RED, Mailbox::DroppedLinesText(gone));
    }
    for (WindowMessage& m : batch_) {
        if (auto* t = std::get_if<TextBuffer>(&m.payload)) {
            const bool output = m.msg == WM_OUTPUT_TEXT;
            AppendConsoleLines(printed_, output ? "OUT" : "MSG", t->colour, t->text);
            // Only frame lines (sent blue, received red) can be classified;
            // decoded blocks (black) are the longest texts of a flood.
            if (!output && frameLine && t->colour != COLOR_BLACK) frameLine(t->text);
        } else if (auto* u = std::get_if<PointUpdate>(&m.payload)) {
            points_[{u->kind, u->point}] = *u;
        }
    }
    out_.write(printed_.data(), static_cast<std::streamsize>(printed_.size()));
    out_.flush();
}

void CHeadlessConsole::Close() {
    regOut_.Unregister();
    regMsg_.Unregister();
    regData_.Unregister();
}

}  // namespace orvo
