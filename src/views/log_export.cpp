/*
 * Runs one save or copy at a time on a worker thread and hands its result to a callback on the
 * window's thread. Save and Copy each wrap their loop in a function and pass it to Start, which
 * resets the shared state, opens the dialog and starts the thread. The worker reports lines
 * through done_ and looks at cancel_; a timer calls Poll, which moves the bar and calls Finish
 * once finished_ is set. Busy stays true until Finish has joined the thread, even when the work
 * itself is over.
 */
#include "views/log_export.h"

#include <QProgressDialog>
#include <QTimer>
#include <QWidget>
#include <cerrno>
#include <cstdio>
#include <vector>

#include "platform/error_text.h"

namespace orvo::gui {
namespace {

constexpr const char* kSaving = "正在保存报文…";
constexpr const char* kCopying = "正在复制报文…";
constexpr const char* kCancel = "取消";
// Progress is published every this many lines, and the window looks at it
// every kPollMs: neither side pays per line.
constexpr uint64_t kProgressStep = 4096;
constexpr int kPollMs = 50;
// Jobs shorter than this show no dialog at all.
constexpr int kShowAfterMs = 400;

// With 8192 of 20000 lines done this gives 409. A total of 0 must not reach the division.
int Scaled(uint64_t lines, uint64_t total) {
    // QProgressDialog counts in int: large logs are shown in thousandths.
    return total == 0 ? 0 : static_cast<int>(lines * 1000 / total);
}

}  // namespace

CLogExport::CLogExport(QWidget* owner, const CLineStore& store)
    : QObject(owner), owner_(owner), store_(store) {
    timer_ = new QTimer(this);
    timer_->setInterval(kPollMs);
    connect(timer_, &QTimer::timeout, this, &CLogExport::Poll);
}

// Destroying a joinable std::thread ends the program, so the join is required. The callback of a
// job stopped here is not called.
CLogExport::~CLogExport() {
    cancel_ = true;
    if (worker_.joinable()) worker_.join();
}

void CLogExport::Start(std::function<void(Result&)> work, uint64_t lines, const QString& label) {
    done_ = 0;
    cancel_ = false;
    finished_ = false;
    result_ = Result{};
    result_.totalLines = lines;
    progress_ = new QProgressDialog(label, QString::fromUtf8(kCancel), 0, 1000, owner_);
    progress_->setAttribute(Qt::WA_DeleteOnClose);
    progress_->setAccessibleName(label);
    progress_->setWindowModality(Qt::WindowModal);
    progress_->setMinimumDuration(kShowAfterMs);
    // A full bar does not mean the job is over: the file may still have to be closed or the text
    // converted. Only Finish closes the dialog.
    progress_->setAutoClose(false);
    progress_->setAutoReset(false);
    progress_->setValue(0);
    connect(progress_, &QProgressDialog::canceled, this, [this] { cancel_ = true; });
    worker_ = std::thread([this, work = std::move(work)] {
        Result r;
        work(r);
        result_ = std::move(r);
        finished_.store(true, std::memory_order_release);
    });
    timer_->start();
}

void CLogExport::Poll() {
    if (progress_) progress_->setValue(Scaled(done_.load(), result_.totalLines));
    if (finished_.load(std::memory_order_acquire)) Finish();
}

// Called by Poll when the work is over, or directly by the view, where the join blocks until it
// is. The second of two calls finds no joinable thread and does nothing.
void CLogExport::Finish() {
    if (!worker_.joinable()) return;
    worker_.join();
    timer_->stop();
    // Closing the dialog emits canceled and sets cancel_; after the join this can no longer change
    // the result, and Start clears it.
    if (progress_) progress_->close();
    // Both are moved to locals because the callback may start another job, which overwrites the
    // members.
    Result r = std::move(result_);
    Done done = std::move(onDone_);
    if (done) done(r);
}

void CLogExport::Save(const std::string& path, std::string eol, Done done) {
    if (Busy()) return;
    onDone_ = std::move(done);
    const uint64_t total = store_.LineCount();
    Start(
        [this, path, eol = std::move(eol), total](Result& r) {
            r.totalLines = total;
            FILE* f = std::fopen(path.c_str(), "wb");
            if (f == nullptr) {
                r.error = platform::ErrorCodeText(errno);
                return;
            }
            std::vector<char> buffer(1 << 16);
            std::setvbuf(f, buffer.data(), _IOFBF, buffer.size());
            bool ok = true;
            int error = 0;
            uint64_t n = 0;
            for (uint64_t l = store_.FirstLine(); l < store_.EndLine(); ++l) {
                const std::string_view text = store_.Line(l);
                if (std::fwrite(text.data(), 1, text.size(), f) != text.size() ||
                    std::fwrite(eol.data(), 1, eol.size(), f) != eol.size()) {
                    ok = false;
                    // Read at once, before fclose can change errno.
                    error = errno;
                    break;
                }
                if (++n % kProgressStep == 0) {
                    done_.store(n, std::memory_order_relaxed);
                    if (cancel_.load(std::memory_order_relaxed)) break;
                }
            }
            // fclose writes out what is left in the buffer, so a full disk may show only here. An
            // earlier write error is kept.
            if (std::fclose(f) != 0 && ok) {
                ok = false;
                error = errno;
            }
            r.lines = n;
            // A cancel that comes after the last line was written leaves a complete file, which
            // counts as saved.
            r.cancelled = cancel_.load() && n < total;
            r.ok = ok && !r.cancelled;
            if (!ok) r.error = platform::ErrorCodeText(error);
            if (!r.ok) std::remove(path.c_str());  // no half-written log stays behind
        },
        total, QString::fromUtf8(kSaving));
}

void CLogExport::Copy(LinePos from, LinePos to, Done done) {
    if (Busy()) return;
    onDone_ = std::move(done);
    from = store_.Clamp(from);
    to = store_.Clamp(to);
    const uint64_t total = to.line >= from.line ? to.line - from.line + 1 : 0;
    Start(
        [this, from, to, total](Result& r) {
            r.totalLines = total;
            std::string out;
            uint64_t n = 0;
            for (uint64_t l = from.line; l <= to.line && from < to; ++l) {
                std::string_view text = store_.Line(l);
                const size_t begin = l == from.line ? from.column : 0;
                const size_t end = l == to.line ? to.column : text.size();
                text = text.substr(begin, end - begin);
                // A line is taken whole with its LF or not at all, so the cut falls between lines.
                const size_t need = text.size() + (l != to.line ? 1 : 0);
                if (out.size() + need > kMaxClipboardBytes) {
                    r.cut = true;
                    break;
                }
                out.append(text);
                if (l != to.line) out.push_back('\n');
                if (++n % kProgressStep == 0) {
                    done_.store(n, std::memory_order_relaxed);
                    if (cancel_.load(std::memory_order_relaxed)) break;
                }
            }
            // If "a" and "b" fit and the next line does not, the text is "a\nb\n" here; the last
            // LF joined to the missing line and goes.
            if (r.cut && !out.empty() && out.back() == '\n') out.pop_back();
            r.lines = n;
            r.cancelled = cancel_.load() && !r.cut && n < total;
            if (r.cancelled) return;
            r.text = QString::fromUtf8(out.data(), static_cast<qsizetype>(out.size()));
            r.ok = true;
        },
        total, QString::fromUtf8(kCopying));
}

}  // namespace orvo::gui
