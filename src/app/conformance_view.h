#pragma once
// The conformance test as a document tab: the cases of the selected protocol
// with their verdicts as they run, a progress bar, 开始 and 停止, the plan
// dialog, the report export, and the frames and observation of the case
// clicked. The runner works on a thread of its own; its results come back to
// the GUI thread as queued calls, so the window never waits for a device.

#include <QWidget>
#include <memory>
#include <optional>

#include "conformance/conformance_runner.h"
#include "runtime/protocol.h"

class QLabel;
class QPlainTextEdit;
class QProgressBar;
class QPushButton;
class QTreeWidget;

namespace orvo::gui {

class CConformanceView : public QWidget {
    Q_OBJECT
public:
    explicit CConformanceView(Protocol protocol, QWidget* parent = nullptr);
    ~CConformanceView() override;

    // Runs the plan of the configuration folder; false (with the reason on
    // the status line) when it is broken or a run is in progress.
    bool Start();
    void Stop();
    bool Running() const { return running_; }
    Protocol ProtocolOf() const { return protocol_; }

    QTreeWidget* Cases() const { return cases_; }
    QPlainTextEdit* Details() const { return details_; }
    QProgressBar* Progress() const { return progress_; }
    QPushButton* StartButton() const { return start_; }
    QPushButton* StopButton() const { return stop_; }
    QLabel* Status() const { return status_; }
    // The last finished run.
    const std::optional<conformance::RunSummary>& Summary() const { return summary_; }
    // Writes the last run's report (.html, .pdf or .xml); false with `error`.
    bool Export(const QString& path, QString& error);

signals:
    // A run ended (stopped or not).
    void finished();

private:
    struct Shared;
    void CaseStarted(int index, int total);
    void CaseEnded(const conformance::CaseResult& result, int index, int total);
    void RunEnded(const conformance::RunSummary& summary);
    void ShowCase();
    void EditPlan();
    void ExportReport();
    void ListCases();

    Protocol protocol_;
    QTreeWidget* cases_ = nullptr;
    QPlainTextEdit* details_ = nullptr;
    QProgressBar* progress_ = nullptr;
    QPushButton* start_ = nullptr;
    QPushButton* stop_ = nullptr;
    QPushButton* plan_ = nullptr;
    QPushButton* export_ = nullptr;
    QLabel* status_ = nullptr;
    bool running_ = false;
    std::shared_ptr<Shared> shared_;
    std::vector<conformance::CaseResult> results_;
    std::optional<conformance::RunSummary> summary_;
};

}  // namespace orvo::gui
