#pragma once
// A trend chart document (趋势图): the plot under a toolbar with the moving
// window (1 min, 10 min, 1 h, all), pause, and export to PNG and CSV. It opens
// as a tab of the document area and can float like the message view.

#include <QWidget>
#include <string>
#include <vector>

#include "views/trend_hub.h"

class QAction;
class QComboBox;
class QToolBar;

namespace orvo::gui {

class CTrendPlot;

class CTrendView : public QWidget {
    Q_OBJECT
public:
    // The windows the selector offers, in milliseconds (0: all samples held).
    static constexpr int64_t kWindows[] = {60000, 600000, 3600000, 0};

    CTrendView(CTrendHub& hub, int number, QWidget* parent = nullptr);
    ~CTrendView() override;

    // Adds the points not shown yet; how many were added.
    int AddPoints(const std::vector<TrendPoint>& points);
    CTrendPlot* Plot() const { return plot_; }
    QComboBox* WindowSelector() const { return window_; }
    QAction* PauseAction() const { return pause_; }
    QToolBar* ToolBar() const { return toolBar_; }

    // On failure the reason in words goes to *error.
    bool ExportPng(const QString& path, std::string* error = nullptr);
    bool ExportCsv(const QString& path, std::string* error = nullptr);
    // Ask for a file, write it, and say so in the output pane (a failure in
    // a message box too, with the file and the reason).
    void OnExportPng();
    void OnExportCsv();

private:
    CTrendHub& hub_;
    CTrendPlot* plot_ = nullptr;
    QToolBar* toolBar_ = nullptr;
    QComboBox* window_ = nullptr;
    QAction* pause_ = nullptr;
};

}  // namespace orvo::gui
