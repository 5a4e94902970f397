/*
 * Runs the conformance cases on a detached worker thread and shows each verdict as it arrives.
 * Start builds the runner, fills the tree and launches the worker, which reports back through
 * calls queued to the GUI thread: case started, case ended, run ended. Widgets and members are
 * touched only there, while the runner is shared with the worker. During a run one index names the
 * runner's case, the tree row and the entry in results_, so the rows must not be refilled or
 * reordered until it ends.
 */
#include "app/conformance_view.h"

#include <QApplication>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QMessageBox>
#include <QMetaObject>
#include <QPlainTextEdit>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QSplitter>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <thread>

#include "conformance/conformance_cases.h"
#include "dialogs/conformance_plan_dlg.h"
#include "report/conformance_report.h"
#include "runtime/orvo_version.h"
#include "session/run_target.h"

namespace orvo::gui {

using conformance::CaseResult;
using conformance::Verdict;

// What the worker thread shares with the view: the runner, kept alive by the
// thread while it runs even when the view is closed first.
struct CConformanceView::Shared {
    std::unique_ptr<conformance::CConformanceRunner> runner;
};

namespace {

QColor VerdictColour(Verdict verdict) {
    switch (verdict) {
        case Verdict::Pass:
            return QColor(0x1b, 0x7f, 0x2a);
        case Verdict::Fail:
            return QColor(0xc0, 0x15, 0x1b);
        case Verdict::NotApplicable:
            return QColor(0x55, 0x55, 0x55);
        case Verdict::Inconclusive:
            // Leaves the switch for the amber below, which also covers a value outside the
            // enumeration. Having no default label lets compilers point out a verdict added later.
            break;
    }
    return QColor(0xa1, 0x5c, 0x00);
}

}  // namespace

CConformanceView::CConformanceView(Protocol protocol, QWidget* parent)
    : QWidget(parent), protocol_(protocol) {
    setWindowTitle(QString("一致性测试 - %1").arg(conformance::ProtocolTitle(protocol)));
    setAccessibleName("一致性测试");
    auto* layout = new QVBoxLayout(this);
    auto* bar = new QHBoxLayout;
    start_ = new QPushButton("开始", this);
    stop_ = new QPushButton("停止", this);
    plan_ = new QPushButton("测试计划…", this);
    export_ = new QPushButton("导出报告…", this);
    for (QPushButton* b : {start_, stop_, plan_, export_}) {
        // The ellipsis on a label only hints at a dialog, so it is dropped from the name that
        // assistive tools read.
        b->setAccessibleName(b->text().remove("…"));
        bar->addWidget(b);
    }
    stop_->setEnabled(false);
    export_->setEnabled(false);
    progress_ = new QProgressBar(this);
    progress_->setAccessibleName("进度");
    // A range of 0 to 0 would make Qt show a busy animation; 0 to 1 at value 0 is an empty bar.
    progress_->setRange(0, 1);
    progress_->setValue(0);
    bar->addWidget(progress_, 1);
    layout->addLayout(bar);
    status_ = new QLabel(this);
    status_->setAccessibleName("状态");
    layout->addWidget(status_);

    auto* split = new QSplitter(Qt::Vertical, this);
    cases_ = new QTreeWidget(split);
    cases_->setAccessibleName("测试项");
    cases_->setHeaderLabels({"编号", "测试项", "结论", "观察"});
    cases_->setRootIsDecorated(false);
    cases_->header()->setSectionResizeMode(0, QHeaderView::ResizeToContents);
    cases_->header()->setSectionResizeMode(1, QHeaderView::ResizeToContents);
    cases_->header()->setSectionResizeMode(2, QHeaderView::ResizeToContents);
    details_ = new QPlainTextEdit(split);
    details_->setAccessibleName("报文与观察");
    details_->setReadOnly(true);
    details_->setLineWrapMode(QPlainTextEdit::NoWrap);
    details_->setFont(QFont("monospace"));
    split->setStretchFactor(0, 3);
    split->setStretchFactor(1, 2);
    layout->addWidget(split, 1);

    connect(start_, &QPushButton::clicked, this, [this] { Start(); });
    connect(stop_, &QPushButton::clicked, this, &CConformanceView::Stop);
    connect(plan_, &QPushButton::clicked, this, &CConformanceView::EditPlan);
    connect(export_, &QPushButton::clicked, this, &CConformanceView::ExportReport);
    connect(cases_, &QTreeWidget::currentItemChanged, this, &CConformanceView::ShowCase);
    // Comes last because it fills the tree and the status line created above.
    ListCases();
}

// Does not wait for the thread: it holds its own reference to Shared, so the runner outlives this
// view for as long as the run needs it.
CConformanceView::~CConformanceView() {
    // The worker ends at its next wait and finds the view gone.
    if (shared_ && shared_->runner) shared_->runner->RequestStop();
}

// Shows what a run would cover, without building a runner. If the plan cannot be loaded, the whole
// case table is listed and the status line carries the reason.
void CConformanceView::ListCases() {
    cases_->clear();
    conformance::ConformancePlan plan;
    std::string error;
    const bool read = CConformancePlanDlg::Load(plan, error);
    const conformance::ProtocolPlan& section =
        protocol_ == Protocol::Iec104 ? plan.iec104 : plan.iec101;
    for (const conformance::CaseDefinition& c : conformance::CaseTableOf(protocol_)) {
        if (read && !section.Runs(c.info.id)) continue;
        new QTreeWidgetItem(cases_, {QString::fromStdString(c.info.id),
                                     QString::fromStdString(c.info.title), "", ""});
    }
    status_->setText(read ? QString("%1 项，点击“开始”运行").arg(cases_->topLevelItemCount())
                          : QString::fromStdString("测试计划有误：" + error));
}

bool CConformanceView::Start() {
    if (running_) return false;
    conformance::ConformancePlan plan;
    std::string error;
    if (!CConformancePlanDlg::Load(plan, error)) {
        status_->setText(QString::fromStdString("测试计划有误：" + error));
        return false;
    }
    // Each run gets a new Shared, so replacing shared_ never pulls a runner from under an earlier
    // thread.
    auto shared = std::make_shared<Shared>();
    shared->runner = std::make_unique<conformance::CConformanceRunner>(
        ReadRunTarget(protocol_), protocol_ == Protocol::Iec104 ? plan.iec104 : plan.iec101);
    // The rows are rebuilt from the runner's own list, not kept from ListCases, so that they agree
    // with the indexes it reports.
    const std::vector<conformance::CaseInfo> infos = shared->runner->Cases();
    cases_->clear();
    for (const conformance::CaseInfo& info : infos) {
        new QTreeWidgetItem(
            cases_, {QString::fromStdString(info.id), QString::fromStdString(info.title), "", ""});
    }
    // Blank entries have an empty id, by which ShowCase recognises a case that has not ended yet.
    results_.assign(infos.size(), CaseResult{});
    progress_->setRange(0, static_cast<int>(infos.size()));
    progress_->setValue(0);
    running_ = true;
    start_->setEnabled(false);
    plan_->setEnabled(false);
    export_->setEnabled(false);
    stop_->setEnabled(true);
    status_->setText("正在运行…");
    shared_ = shared;
    // The worker only carries this pointer along. It is tested inside the queued calls, on the GUI
    // thread where the view is also destroyed, so the view cannot vanish between the test and the
    // call.
    QPointer<CConformanceView> view(this);
    std::thread([shared, view] {
        const conformance::RunSummary summary = shared->runner->Run(
            [view](const conformance::CaseInfo&, int index, int total) {
                // Queued to qApp and not to the view, because the worker cannot know whether the
                // view still exists.
                QMetaObject::invokeMethod(
                    qApp,
                    [view, index, total] {
                        if (view) view->CaseStarted(index, total);
                    },
                    Qt::QueuedConnection);
            },
            [view](const CaseResult& result, int index, int total) {
                // The result is captured by value, since the queued call may run after the
                // runner's reference has ended.
                QMetaObject::invokeMethod(
                    qApp,
                    [view, result, index, total] {
                        if (view) view->CaseEnded(result, index, total);
                    },
                    Qt::QueuedConnection);
            });
        // Posted after Run has returned, so it is handled after the case calls already queued.
        QMetaObject::invokeMethod(
            qApp,
            [view, summary] {
                if (view) view->RunEnded(summary);
            },
            Qt::QueuedConnection);
    }).detach();
    return true;
}

void CConformanceView::Stop() {
    if (!running_ || !shared_) return;
    // Only a request: running_ stays true until RunEnded arrives, so Start keeps refusing in the
    // meantime.
    shared_->runner->RequestStop();
    stop_->setEnabled(false);
    status_->setText("正在停止…");
}

void CConformanceView::CaseStarted(int index, int total) {
    if (QTreeWidgetItem* item = cases_->topLevelItem(index)) {
        item->setText(2, "运行中");
        cases_->scrollToItem(item);
    }
    // The index counts from 0 and the text from 1: index 4 of 20 reads 5/20.
    status_->setText(QString("正在运行 %1/%2").arg(index + 1).arg(total));
}

void CConformanceView::CaseEnded(const CaseResult& result, int index, int) {
    // The negative test must come before the cast, which would turn -1 into a huge size_t.
    if (index < 0 || static_cast<size_t>(index) >= results_.size()) return;
    results_[static_cast<size_t>(index)] = result;
    if (QTreeWidgetItem* item = cases_->topLevelItem(index)) {
        item->setText(2, conformance::VerdictText(result.verdict));
        item->setText(3, QString::fromStdString(result.observation));
        item->setForeground(2, VerdictColour(result.verdict));
        // Changing a row's text does not emit currentItemChanged, so the details of a row already
        // selected are refreshed here.
        if (item == cases_->currentItem()) ShowCase();
    }
    // Counts the case just ended: with 20 cases, index 19 fills the bar.
    progress_->setValue(index + 1);
}

void CConformanceView::RunEnded(const conformance::RunSummary& summary) {
    running_ = false;
    // Keeps a copy for Export, independent of the runner and of the rows shown.
    summary_ = summary;
    start_->setEnabled(true);
    plan_->setEnabled(true);
    stop_->setEnabled(false);
    export_->setEnabled(true);
    // The time is shown in seconds with one decimal: 12345 ms reads 12.3.
    status_->setText(QString("%1：通过 %2，不通过 %3，不适用 %4，无结论 %5，用时 %6 秒")
                         .arg(summary.stopped ? "已停止" : "完成")
                         .arg(summary.Count(Verdict::Pass))
                         .arg(summary.Count(Verdict::Fail))
                         .arg(summary.Count(Verdict::NotApplicable))
                         .arg(summary.Count(Verdict::Inconclusive))
                         .arg(summary.durationMs / 1000.0, 0, 'f', 1));
    // The first case that did not pass is the one to read first.
    int first = 0;
    // Verdicts of Pass, NotApplicable, Inconclusive select row 2. If no case failed or was
    // inconclusive, `first` stays 0 and the first row is selected.
    for (size_t i = 0; i < summary.results.size(); ++i) {
        const Verdict v = summary.results[i].verdict;
        if (v == Verdict::Fail || v == Verdict::Inconclusive) {
            first = static_cast<int>(i);
            break;
        }
    }
    // An empty tree gives a null item. Otherwise a change of current row brings up its details
    // through the signal connected to ShowCase.
    if (QTreeWidgetItem* item = cases_->topLevelItem(first)) cases_->setCurrentItem(item);
    // Emitted last, so a listener finds the summary stored and the view ready for another Start.
    emit finished();
}

void CConformanceView::ShowCase() {
    const int index = cases_->indexOfTopLevelItem(cases_->currentItem());
    // Clears the details when no row is selected (index -1), when no run has filled results_, or
    // when the case has not ended.
    if (index < 0 || static_cast<size_t>(index) >= results_.size() ||
        results_[static_cast<size_t>(index)].info.id.empty()) {
        details_->clear();
        return;
    }
    const CaseResult& r = results_[static_cast<size_t>(index)];
    QString text = QString::fromStdString(r.info.id + " " + r.info.title + "：") +
                   conformance::VerdictText(r.verdict) + "\n" +
                   QString::fromStdString("检查：" + r.info.rule + "\n观察：" + r.observation) +
                   "\n\n";
    for (const std::string& line : r.frames) text += QString::fromStdString(line) + "\n";
    details_->setPlainText(text);
}

void CConformanceView::EditPlan() {
    conformance::ConformancePlan plan;
    std::string error;
    // A plan that cannot be loaded does not block editing: the dialog opens on a default plan, and
    // accepting it saves that in its place.
    if (!CConformancePlanDlg::Load(plan, error)) plan = conformance::ConformancePlan{};
    CConformancePlanDlg dialog(plan, protocol_, this);
    if (dialog.exec() != QDialog::Accepted) return;
    if (!CConformancePlanDlg::Save(dialog.Plan(), error)) {
        QMessageBox::warning(this, "测试计划", QString::fromStdString(error));
        return;
    }
    // Reloads the saved plan, so the rows show the cases it now selects.
    ListCases();
}

// `error` is written only on failure. Without a finished run there is no summary, and nothing is
// written to `path`.
bool CConformanceView::Export(const QString& path, QString& error) {
    if (!summary_) {
        error = "还没有完成的测试";
        return false;
    }
    std::string problem;
    if (!report::WriteConformanceReport(*summary_, kOrvoVersion, path.toStdString(), problem)) {
        error = QString::fromStdString(problem);
        return false;
    }
    return true;
}

void CConformanceView::ExportReport() {
    const QString path = QFileDialog::getSaveFileName(
        this, "导出报告", "conformance.pdf", "PDF (*.pdf);;HTML (*.html);;JUnit XML (*.xml)");
    // An empty path means the file dialog was cancelled, which is not reported as an error.
    if (path.isEmpty()) return;
    QString error;
    if (!Export(path, error)) QMessageBox::warning(this, "导出报告", error);
}

}  // namespace orvo::gui
