// The message view, shown offscreen, takes a million lines of realistic
// lengths through the registry, in batches as the masters post them: hex
// lines of frames (S-frames and I-frames of 25 to 255 bytes) and the decoded
// lines that follow them. Reports the append throughput, the memory the
// lines take against their UTF-8 size (goal: about twice at most), a search
// that misses over all of them (goal < 200 ms), a search that wraps round to
// the first line, the find field's keystrokes and steps (goal < 200 ms each), a scroll to the
// middle, and the copy and the save of all lines with the GUI thread's longest event meanwhile.
//   bench_views_logger [LINES]   (default 1000000)

#include <unistd.h>

#include <QAction>
#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QScrollBar>
#include <cstdio>
#include <random>
#include <vector>

#include "bench_views_common.h"
#include "platform/message_box.h"
#include "runtime/frame_log.h"
#include "runtime/records.h"
#include "runtime/wnd_info.h"
#include "views/file_dialog.h"
#include "views/line_view.h"
#include "views/log_export.h"
#include "views/resource_ids.h"

namespace {

using namespace orvo;
using bench::NowNs;

bench::TimedApplication* gApp = nullptr;

double Ms(int64_t ns) {
    return static_cast<double>(ns) / 1e6;
}

// The lines a busy link produces: a frame's hex line, then (for I-frames
// of measured values) its decoded lines.
class LineSource {
public:
    explicit LineSource(bool decoded) : decoded_(decoded) {}

    // Appends about `count` lines' texts to `out`; returns how many lines.
    size_t Next(std::vector<std::pair<std::string, int32_t>>& out, size_t count) {
        size_t lines = 0;
        char text[96];
        while (lines < count) {
            const bool sent = coin_(rng_) < 0.2;
            if (coin_(rng_) < 0.3) {  // S- or U-frame
                const uint8_t s[6] = {0x68, 0x04, 0x01, 0x00, 0x10, 0x00};
                out.emplace_back(FrameLogLine(sent, s, sizeof s), sent ? COLOR_BLUE : COLOR_RED);
                ++lines;
                continue;
            }
            const int objects = 1 + static_cast<int>(coin_(rng_) * 48);
            std::vector<uint8_t> frame(static_cast<size_t>(std::min(255, 15 + objects * 5)));
            for (auto& b : frame) b = static_cast<uint8_t>(byte_(rng_));
            frame[0] = 0x68;
            out.emplace_back(FrameLogLine(sent, frame.data(), frame.size()),
                             sent ? COLOR_BLUE : COLOR_RED);
            ++lines;
            if (!decoded_) continue;
            std::string decoded = "浮点遥测: \r\n";
            for (int i = 0; i < objects && lines < count; ++i, ++lines) {
                std::snprintf(text, sizeof text, "遥测点号[%d]=%.3f \r\n", point_++ % 4000,
                              coin_(rng_) * 1000);
                decoded += text;
            }
            out.emplace_back(std::move(decoded), COLOR_BLACK);
            lines += 2;  // its header, and the empty line its final line end makes
        }
        return lines;
    }

private:
    std::mt19937 rng_{42};
    std::uniform_real_distribution<double> coin_{0.0, 1.0};
    std::uniform_int_distribution<int> byte_{0, 255};
    int point_ = 0;
    bool decoded_;
};

}  // namespace

// One view filled with `total` lines of the mix, then searched and scrolled.
void Scenario(size_t total, bool decoded) {
    std::printf("%s\n", decoded ? "real-time parsing on: frame lines and their decoded lines"
                                : "real-time parsing off: frame lines only");
    gui::CLoggerView view;
    view.resize(1200, 800);
    view.show();
    QCoreApplication::processEvents();
    gui::CLineView* text = view.TextView();
    const CLineStore& store = text->Store();
    const double rssBefore = bench::StatusMiB("VmRSS");

    // Posted in batches of about 10,000 lines, each drained and painted as
    // the GUI does; the append figure counts the GUI's part only.
    LineSource source(decoded);
    std::vector<std::pair<std::string, int32_t>> posts;
    int64_t guiNs = 0;
    const int64_t start = NowNs();
    size_t made = 0;
    while (made < total - 1) {
        posts.clear();
        made += source.Next(posts, std::min<size_t>(10000, total - 1 - made));
        for (const auto& [line, colour] : posts) CWndInfo::PostFrameText(line, colour);
        const int64_t t0 = NowNs();
        QCoreApplication::processEvents();
        guiNs += NowNs() - t0;
    }
    CWndInfo::PostFrameText("FIND-ME-ONCE", COLOR_BLUE);  // the newest line
    const int64_t t0 = NowNs();
    QCoreApplication::processEvents();
    guiNs += NowNs() - t0;
    const int64_t wall = NowNs() - start;

    const double held = static_cast<double>(store.TextBytes()) / 1048576.0;
    const double rss = bench::StatusMiB("VmRSS") - rssBefore;
    std::printf(
        "  message view: %zu lines held, %.1f MiB of UTF-8 text (%zu lines made)\n"
        "  append: %.0f lines/s in the GUI (%.1f MiB/s), %.0f lines/s posted and appended\n"
        "  memory: store %.1f MiB = %.2f x the text; process grew by %.1f MiB = %.2f x the text "
        "(goal about 2 x)\n",
        store.LineCount(), held, made + 1,
        static_cast<double>(store.LineCount()) / (static_cast<double>(guiNs) / 1e9),
        held / (static_cast<double>(guiNs) / 1e9),
        static_cast<double>(store.LineCount()) / (static_cast<double>(wall) / 1e9),
        static_cast<double>(store.MemoryBytes()) / 1048576.0,
        static_cast<double>(store.MemoryBytes()) / static_cast<double>(store.TextBytes()), rss,
        rss / held);

    // Misses over every line, as the view's search makes them: a decoded
    // text, and hex bytes, whose every character abounds in frame lines.
    for (const char* needle : {"遥控选择确认 0xFFFF", "68 0E 99 99 99 99"}) {
        const int64_t s0 = NowNs();
        const bool found = store.Find(needle, store.Begin()).has_value();
        std::printf("  find \"%s\" missing over all lines: %.1f ms%s   (goal < 200 ms)\n", needle,
                    Ms(NowNs() - s0), found ? " (found!)" : "");
    }

    // The find command with the newest line selected: the search from its end
    // finds nothing, the one from the start runs through every line to it.
    const LinePos last = store.End();
    text->SetSelection({last.line, 0}, last);
    int64_t s0 = NowNs();
    view.OnFind();
    const int64_t wrapNs = NowNs() - s0;
    std::printf("  find command wrapping over all lines to the last one: %.1f ms (selected: %s)\n",
                Ms(wrapNs), text->SelectedText().c_str());

    // The toolbar's find field as the operator types into it: each keystroke
    // searches from the caret and counts the matches of every line. Needles
    // that miss, that abound (the count stops at its limit), and the steps
    // back and forth that wrap round all lines.
    QLineEdit* field = view.FindField();
    for (const char* needle : {"遥控选择确认 0xFFFF", "68 0E 99 99", "遥测点号[3999]", "68"}) {
        field->clear();
        text->SetSelection(store.Begin(), store.Begin());
        int64_t worst = 0;
        int64_t all = 0;
        const QString typed = QString::fromUtf8(needle);
        for (qsizetype i = 1; i <= typed.size(); ++i) {
            const int64_t k0 = NowNs();
            field->setText(typed.left(i));
            const int64_t k = NowNs() - k0;
            worst = std::max(worst, k);
            all += k;
        }
        std::printf(
            "  find field typing \"%s\" (%lld keys): longest key %.1f ms, all %.1f ms, "
            "count \"%s\"   (goal < 200 ms a key)\n",
            needle, static_cast<long long>(typed.size()), Ms(worst), Ms(all),
            view.FindCountLabel()->text().toUtf8().constData());
    }
    field->setText(QStringLiteral("FIND-ME-ONCE"));
    text->SetSelection(store.End(), store.End());
    s0 = NowNs();
    view.OnFindNext();
    const int64_t nextNs = NowNs() - s0;
    s0 = NowNs();
    view.OnFindPrevious();
    const int64_t previousNs = NowNs() - s0;
    std::printf(
        "  find field next (F3) wrapping over all lines: %.1f ms, previous (Shift+F3) over all "
        "lines: %.1f ms (selected: %s)   (goal < 200 ms)\n",
        Ms(nextNs), Ms(previousNs), text->SelectedText().c_str());

    s0 = NowNs();
    text->ScrollToLine(store.FirstLine() + store.LineCount() / 2);
    text->viewport()->repaint();
    const int64_t scrollNs = NowNs() - s0;
    std::printf("  scroll to the middle and paint: %.2f ms (top line %llu)\n", Ms(scrollNs),
                static_cast<unsigned long long>(text->TopLine()));

    // Copy of everything and save to a file, as the operator starts them:
    // the GUI thread's longest event while they run (goal < 100 ms).
    const std::string path = "/tmp/orvo-bench-log-" + std::to_string(::getpid()) + ".txt";
    gui::SetFileDialogPresenter(
        [&](QWidget*, const gui::FileDialogRequest&) { return QString::fromStdString(path); });
    text->SetSelection(store.End(), store.End());
    for (const char* what : {"copy", "save"}) {
        gApp->ResetWorst();
        s0 = NowNs();
        view.Action(std::string(what) == "copy" ? ids::ID_MSG_COPY : ids::ID_MSG_SAVE)->trigger();
        while (view.Export()->Busy()) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        std::printf(
            "  %s of all lines in the background: %.0f ms, longest GUI event %.1f ms of "
            "CPU (%.1f ms wall)   (goal < 100 ms)\n",
            what, Ms(NowNs() - s0), gApp->WorstCpuMs(), gApp->WorstWallOfCpuMs());
    }
    gui::SetFileDialogPresenter({});
    std::remove(path.c_str());
}

int main(int argc, char** argv) {
    bench::UseOffscreen();
    bench::TimedApplication app(argc, argv);
    gApp = &app;
    size_t total = 1000000;
    if (argc > 1) total = std::strtoull(argv[1], nullptr, 10);
    if (total == 0) total = 1000000;
    platform::SetMessageBoxPresenter([](const std::string& text, const std::string&,
                                        platform::MessageBoxIcon, platform::MessageBoxButtons) {
        std::printf("  (message box: %s)\n", text.c_str());
        return platform::MessageBoxResult::Ok;
    });
    Scenario(total, true);
    Scenario(total, false);
    return 0;
}
