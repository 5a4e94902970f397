#pragma once
// The main window: menu bar, toolbar with the protocol selector, status bar,
// the three docking panes (parameters left, data right, output bottom), the
// tabbed document area with the welcome view and the message view, and the
// window layout kept in a file beside the program. It registers under
// VIEW_MAIN, where the registry's show and close requests for views arrive,
// and it drives a test run through the test control.

#include <QMainWindow>
#include <QPointer>
#include <QTimer>
#include <array>
#include <map>
#include <string>
#include <vector>

#include "app/capture_files.h"
#include "app/conformance_view.h"
#include "app/document_area.h"
#include "app/layout_file.h"
#include "app/run_controller.h"
#include "session/test_control.h"
#include "views/qt_window.h"
#include "views/trend_hub.h"

class QComboBox;
class QDockWidget;
class QLabel;
class QMenu;
class QTabWidget;
class QTimer;
class QToolBar;

namespace orvo::gui {

class CPingConsole;
class CTrendView;
class CPointCheckView;

struct MainFrameOptions {
    std::string layoutPath;  // empty: beside the program
};

class CMainFrame : public QMainWindow {
    Q_OBJECT
public:
    static constexpr int32_t kFirstDocumentPaneId = CDocumentArea::kFirstDocumentPaneId;

    explicit CMainFrame(MainFrameOptions options = {});
    ~CMainFrame() override;

    // Every command by number (menus, toolbar, popups, the frame's shortcuts).
    QAction* Action(int32_t id) const;
    QDockWidget* Pane(int32_t paneId) const;
    // The window a docking pane shows (the pane map).
    QWidget* PaneWindow(int32_t paneId) const;
    QComboBox* ProtocolSelector() const { return protocols_; }
    QToolBar* MainToolBar() const { return toolbar_; }
    QTabWidget* Documents() const { return documents_->Tabs(); }
    CDocumentArea& DocumentArea() const { return *documents_; }
    QMenu* TabBarPopup() const { return documents_->TabBarPopup(); }
    QMenu* PanePopup() const { return documents_->PanePopup(); }
    QLabel* LinkLabel() const { return linkLabel_; }
    CTestControl& TestControl() { return control_; }
    CRunController& Run() const { return *run_; }
    const std::string& LayoutPath() const { return layoutPath_; }
    bool LayoutRestored() const { return layoutRestored_; }
    LinkStatus Link() const { return run_->Link(); }
    const std::vector<QPointer<CPingConsole>>& PingConsoles() const { return consoles_; }

    // The view of an open document, wherever it lives; null when closed
    // (for charts: the first one opened).
    QWidget* DocumentView(DocKind kind) const { return documents_->View(kind); }
    // The docking pane a document was floated into; 0 while it is a tab.
    int32_t DocumentPaneId(DocKind kind) const { return documents_->PaneId(kind); }

    // WM_SHOW_VIEW and WM_FRAME_NOTIFY; other view types are ignored.
    void ShowView(int32_t type);
    void CloseView(int32_t type);
    // False when the document refuses (the welcome view while no message view exists).
    bool CloseDocument(DocKind kind) { return documents_->Close(kind); }
    void CloseAllDocuments() { documents_->CloseAll(); }

    // A new trend chart of the points, as a document tab.
    CTrendView* OpenTrendChart(const std::vector<TrendPoint>& points);
    // The conformance test of the selected protocol as a document tab.
    CConformanceView* OpenConformance();
    CConformanceView* Conformance() const { return conformance_; }
    // The points join the chart used last (a new one when none is open).
    CTrendView* AddToTrendChart(const std::vector<TrendPoint>& points);
    std::vector<CTrendView*> TrendCharts() const;
    CTrendHub& Trends() { return *trends_; }
    // The 对点 view of the protocol chosen, as a document tab (the open one
    // when there is one).
    CPointCheckView* OpenPointCheck();
    CPointCheckView* PointCheckView() const;
    // The protocol's point list names in the data pane's 描述 column.
    void ShowListNames();
    void FloatWindow() { documents_->Float(); }
    void FixWindow() { documents_->Fix(); }
    // F6 and Shift+F6: the focus to the next or previous pane or document.
    void FocusNextPane(int step);

    // The layout as it would be saved now.
    FrameLayout CurrentLayout() const;

protected:
    void closeEvent(QCloseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // The one way a command of the frame becomes an action: its number,
    // string-table texts and icon, its handler, and its shortcut anywhere in
    // the window. Menus and toolbars (also ones added later) take the action
    // from Action(id).
    QAction* AddCommand(int32_t id, const QString& text = QString());
    void CreateActions();
    void CreateMenus();
    void CreateToolBar();
    void CreateStatusBar();
    void CreatePanes();
    void CreateDocumentArea();
    void CreateTrendToolBar();
    // The recorder of the trend charts, and the statistics pane (returned).
    QWidget* CreateTrendsAndStats(QWidget* dataPane);
    void OpenTrendChartOfSelection();
    // Gives the points' new lines the values the data pane shows now.
    void SeedTrendLines(const std::vector<TrendPoint>& points);
    void ApplyLayout(const FrameLayout& layout);
    void ApplyOptions(int iconSize, bool textUnderIcons);
    void SaveLayout();

    void OnCommand(int32_t id);
    void ShowPane(int32_t paneId);
    void OnProtocolSelected(int index);
    void OnStartTest();
    void OnStopTest();
    // The master being stopped has ended (WM_MASTER_ENDED), or the stop
    // time-out passed (`force`): the run is reaped and Start offered again.
    void OnMasterEnded(bool force);
    void OnOpenCapture();
    void OnPingTest();
    void OnCustomize();
    void ForwardToMessageView(int32_t id);

    // What follows the run controller and the document area.
    void ApplyCommandStates();
    void ShowLinkStatus(LinkStatus status);
    void ShowLockKeys();
    void RefreshTitle();
    // The secured-link indication beside the link status (main_frame_secured.cpp).
    void ShowLinkSecurity();

    MainFrameOptions options_;
    std::string layoutPath_;
    bool layoutRestored_ = false;
    std::map<int32_t, QPointer<QWidget>> paneMap_;
    std::map<int32_t, QDockWidget*> panes_;
    std::map<int32_t, QAction*> actions_;
    std::map<int32_t, QKeySequence> defaultKeys_;
    CTrendHub* trends_ = nullptr;
    CDocumentArea* documents_ = nullptr;

    QToolBar* toolbar_ = nullptr;
    QComboBox* protocols_ = nullptr;
    int protocolIndex_ = 0;
    QLabel* linkLabel_ = nullptr;
    QTimer* linkTimer_ = nullptr;
    QMenu* testMenu_ = nullptr;
    QLabel* securedLabel_ = nullptr;  // made at the first secured link
    QString linkSecurity_;            // version and cipher; empty on a plain link
    std::array<QLabel*, 3> lockLabels_{};
    int iconSize_ = kDefaultIconSize;
    bool textUnderIcons_ = false;

    // Before the test control: a run's recording is finished after its master.
    CCaptureFiles captures_;
    CTestControl control_;
    CRunController* run_ = nullptr;
    bool validationFailed_ = false;
    QTimer* stopTimer_ = nullptr;  // the stop time-out of the master being stopped
    QString runningText_;          // protocol and device of the run, for the title
    std::vector<QPointer<CPingConsole>> consoles_;
    QPointer<CConformanceView> conformance_;

    QtRegisteredWindow window_;  // last: its handler uses everything above
};

}  // namespace orvo::gui
