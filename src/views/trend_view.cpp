/*
 * Builds the window of one trend chart and writes its contents to PNG and CSV files. The
 * constructor wires toolbar and plot both ways: the selector and the pause action drive the plot,
 * and the plot reports when it starts or stops following, so the pause state also matches a change
 * made with the mouse. The view stores no samples; it asks the plot to repaint when the hub
 * reports arrivals. Each export handler asks for a path, calls the function that writes the file,
 * and reports the outcome.
 */
#include "views/trend_view.h"

#include <QAction>
#include <QBuffer>
#include <QComboBox>
#include <QLabel>
#include <QStyle>
#include <QToolBar>
#include <QVBoxLayout>
#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <fstream>

#include "config/point_descriptions.h"
#include "runtime/records.h"
#include "runtime/wnd_info.h"
#include "views/file_dialog.h"
#include "views/file_filters.h"
#include "views/trend_plot.h"

namespace orvo::gui {

namespace {

// Same order as CTrendView::kWindows, because the selector's index picks the milliseconds there:
// entry 1 is 600000. Adding, removing or moving an entry needs the same change in both.
constexpr const char* kWindowNames[] = {"1 分钟", "10 分钟", "1 小时", "全部"};

QAction* AddTool(QToolBar* bar, const QString& text, const QIcon& icon) {
    QAction* action = bar->addAction(icon, text);
    action->setToolTip(text);
    return action;
}

}  // namespace

CTrendView::CTrendView(CTrendHub& hub, int number, QWidget* parent) : QWidget(parent), hub_(hub) {
    setObjectName("trendview");
    setWindowTitle(QString("趋势图 %1").arg(number));
    setAccessibleName(windowTitle());

    toolBar_ = new QToolBar(this);
    toolBar_->setAccessibleName("趋势图工具栏");
    toolBar_->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    auto* caption = new QLabel("时间窗口：", toolBar_);
    window_ = new QComboBox(toolBar_);
    window_->setAccessibleName("时间窗口");
    for (const char* name : kWindowNames) window_->addItem(name);
    caption->setBuddy(window_);
    toolBar_->addWidget(caption);
    toolBar_->addWidget(window_);
    toolBar_->addSeparator();
    pause_ = AddTool(toolBar_, "暂停", style()->standardIcon(QStyle::SP_MediaPause));
    pause_->setCheckable(true);
    QAction* png =
        AddTool(toolBar_, "导出图片", style()->standardIcon(QStyle::SP_DialogSaveButton));
    QAction* csv = AddTool(toolBar_, "导出CSV", style()->standardIcon(QStyle::SP_FileIcon));
    for (QAction* a : toolBar_->actions()) {
        if (QWidget* button = toolBar_->widgetForAction(a)) button->setAccessibleName(a->text());
    }

    plot_ = new CTrendPlot(hub_.Recorder(), this);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(toolBar_);
    column->addWidget(plot_, 1);

    // Connected after the box was filled, so the automatic selection of entry 0 does not get here;
    // the plot's own default of 60000 ms already equals kWindows[0]. The range check drops the -1
    // a combo box reports when nothing is selected.
    connect(window_, &QComboBox::currentIndexChanged, this, [this](int index) {
        if (index >= 0 && index < static_cast<int>(std::size(kWindows))) {
            plot_->SetWindow(kWindows[index]);
        }
    });
    connect(pause_, &QAction::toggled, this, [this](bool paused) { plot_->SetFollowing(!paused); });
    connect(plot_, &CTrendPlot::followingChanged, this, [this](bool following) {
        // Keeps setChecked from emitting toggled, which would call SetFollowing on the plot that
        // has just reported the change.
        const QSignalBlocker block(pause_);
        pause_->setChecked(!following);
    });
    connect(png, &QAction::triggered, this, &CTrendView::OnExportPng);
    connect(csv, &QAction::triggered, this, &CTrendView::OnExportCsv);
    // A following chart moves with every arrival; a paused one stays put.
    connect(&hub_, &CTrendHub::samplesArrived, this, [this] {
        if (plot_->Following()) plot_->update();
    });
}

CTrendView::~CTrendView() = default;

int CTrendView::AddPoints(const std::vector<TrendPoint>& points) {
    int added = 0;
    // Counts only the points AddPoint accepts: with A already drawn, the list A, B, B gives 1.
    for (const TrendPoint& p : points) added += plot_->AddPoint(p) ? 1 : 0;
    return added;
}

bool CTrendView::ExportPng(const QString& path, std::string* error) {
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    // Renders the plot alone, without the toolbar, and encodes it in memory before the file is
    // opened.
    plot_->grab().save(&buffer, "PNG");
    FILE* f = std::fopen(path.toStdString().c_str(), "wb");
    if (f == nullptr) {
        if (error) *error = ErrorReason(errno);
        return false;
    }
    const size_t size = static_cast<size_t>(png.size());
    const bool written = std::fwrite(png.constData(), 1, size, f) == size;
    // errno is kept here because fclose may overwrite it. Buffered bytes may reach the disk only
    // in fclose, so a full disk can first show there; closing therefore counts towards success
    // too.
    const int writeError = written ? 0 : errno;
    const bool closed = std::fclose(f) == 0;
    if (!written || !closed) {
        if (error) *error = ErrorReason(written ? errno : writeError);
        return false;
    }
    return true;
}

bool CTrendView::ExportCsv(const QString& path, std::string* error) {
    hub_.DrainNow();
    // A failed open then cannot report the reason left behind by an earlier call.
    errno = 0;
    std::ofstream out(std::filesystem::path(path.toStdString()), std::ios::binary);
    if (!out) {
        if (error) *error = ErrorReason(errno);
        return false;
    }
    trend::WriteTrendCsv(out, plot_->CsvSeries());
    // Closing flushes the stream's buffer, so the check below catches a failed write as well as a
    // failed flush.
    out.close();
    if (!out) {
        if (error) *error = ErrorReason(errno);
        return false;
    }
    return true;
}

void CTrendView::OnExportPng() {
    FileDialogRequest request{true, file_filters::kPng, "png", windowTitle() + ".png"};
    const QString path = AskFileName(this, request);
    if (path.isEmpty()) return;
    std::string error;
    if (!ExportPng(path, &error)) {
        ReportExportFailure(path.toStdString(), error);
        return;
    }
    CWndInfo::PostOutputText("导出" + windowTitle().toStdString() + "图片成功", COLOR_GREEN);
}

void CTrendView::OnExportCsv() {
    FileDialogRequest request{true, file_filters::kCsv, "csv", windowTitle() + ".csv"};
    const QString path = AskFileName(this, request);
    if (path.isEmpty()) return;
    std::string error;
    if (!ExportCsv(path, &error)) {
        ReportExportFailure(path.toStdString(), error);
        return;
    }
    CWndInfo::PostOutputText("导出" + windowTitle().toStdString() + "数据成功", COLOR_GREEN);
}

}  // namespace orvo::gui
