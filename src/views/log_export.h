#pragma once
// Saving and copying a message log of any size without holding up the window:
// the work runs on a thread of its own over the store, which the view leaves
// unchanged meanwhile (new lines wait in its backlog). A log that takes more
// than a moment shows a progress dialog with a cancel button.

#include <QObject>
#include <QPointer>
#include <QString>
#include <atomic>
#include <functional>
#include <string>
#include <thread>

#include "runtime/line_store.h"

class QProgressDialog;
class QTimer;
class QWidget;

namespace orvo::gui {

class CLogExport : public QObject {
    Q_OBJECT
public:
    // The clipboard takes at most this much text; more is cut at a line end.
    static constexpr size_t kMaxClipboardBytes = size_t(16) << 20;

    struct Result {
        bool ok = false;
        bool cancelled = false;
        std::string error;   // why a save failed
        QString text;        // a copy's text
        uint64_t lines = 0;  // lines copied or saved
        uint64_t totalLines = 0;
        bool cut = false;  // a copy stopped at kMaxClipboardBytes
    };
    using Done = std::function<void(const Result&)>;

    CLogExport(QWidget* owner, const CLineStore& store);
    ~CLogExport() override;  // cancels and waits for a running job

    bool Busy() const { return worker_.joinable(); }
    // Every held line followed by `eol`, streamed to `path` (created or
    // truncated); a cancelled or failed save leaves no file behind.
    void Save(const std::string& path, std::string eol, Done done);
    // The text from `from` to `to` (lines joined by LF), at most kMaxClipboardBytes.
    void Copy(LinePos from, LinePos to, Done done);
    // Waits for a running job and delivers its result now (tests).
    void Finish();

private:
    void Start(std::function<void(Result&)> work, uint64_t lines, const QString& label);
    void Poll();

    QWidget* owner_;
    const CLineStore& store_;
    std::thread worker_;
    std::atomic<uint64_t> done_{0};
    std::atomic<bool> cancel_{false};
    std::atomic<bool> finished_{false};
    Result result_;
    Done onDone_;
    QTimer* timer_ = nullptr;
    QPointer<QProgressDialog> progress_;
};

}  // namespace orvo::gui
