#pragma once
// The main window: menu bar, toolbar with the protocol selector, status bar,
// the three docking panes (parameters left, data right, output bottom), the
// tabbed document area with the welcome view and the message view, and the
// window layout kept in a file beside the program. It registers under
// VIEW_MAIN, where the registry's show and close requests for views arrive,
// and it drives a test run through the test control.

#include <QMainWindow>
#include <QPointer>
#include <array>
#include <list>
#include <map>
#include <string>
#include <vector>

#include "app/capture_files.h"
#include "app/layout_file.h"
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

class CChildFrame;
class CDockingFrameWnd;
class CPingConsole;
class CTrendView;

struct MainFrameOptions {
    std::string layoutPath;     // empty: beside the program
    std::string pingScriptDir;  // empty: the program's folder
};

// The two document kinds, in the order their templates were made.
// Trend charts come after them, as many as the operator opens.
enum class DocKind { Welcome = 0, Messages = 1, Chart = 2 };

// The status bar's account of the link of the running master.
enum class LinkStatus { Idle, Connecting, Up, Down };

class CMainFrame : public QMainWindow {
    Q_OBJECT
public:
    static constexpr int32_t kFirstDocumentPaneId = 40001;

    explicit CMainFrame(MainFrameOptions options = {});
    ~CMainFrame() override;

    // Every command by number (menus, toolbar, popups, the frame's shortcuts).
    QAction* Action(int32_t id) const;
    QDockWidget* Pane(int32_t paneId) const;
    // The window a docking pane shows (the pane map).
    QWidget* PaneWindow(int32_t paneId) const;
    QComboBox* ProtocolSelector() const { return protocols_; }
    QToolBar* MainToolBar() const { return toolbar_; }
    QTabWidget* Documents() const { return documents_; }
    QMenu* TabBarPopup() const { return tabBarPopup_; }
    QMenu* PanePopup() const { return panePopup_; }
    QLabel* LinkLabel() const { return linkLabel_; }
    CTestControl& TestControl() { return control_; }
    const std::string& LayoutPath() const { return layoutPath_; }
    bool LayoutRestored() const { return layoutRestored_; }
    LinkStatus Link() const { return linkStatus_; }
    const std::vector<QPointer<CPingConsole>>& PingConsoles() const { return consoles_; }

    // The view of an open document, wherever it lives; null when closed
    // (for charts: the first one opened).
    QWidget* DocumentView(DocKind kind) const;
    // The docking pane a document was floated into; 0 while it is a tab.
    int32_t DocumentPaneId(DocKind kind) const;

    // WM_SHOW_VIEW and WM_FRAME_NOTIFY; other view types are ignored.
    void ShowView(int32_t type);
    void CloseView(int32_t type);
    // False when the document refuses (the welcome view while no message view exists).
    bool CloseDocument(DocKind kind);
    void CloseAllDocuments();

    // A new trend chart of the points, as a document tab.
    CTrendView* OpenTrendChart(const std::vector<TrendPoint>& points);
    // The points join the chart used last (a new one when none is open).
    CTrendView* AddToTrendChart(const std::vector<TrendPoint>& points);
    std::vector<CTrendView*> TrendCharts() const;
    CTrendHub& Trends() { return *trends_; }
    void FloatWindow();
    void FixWindow();
    // F6 and Shift+F6: the focus to the next or previous pane or document.
    void FocusNextPane(int step);

    // The command-update pass (enabled states, title, status bar); it also
    // runs on a timer.
    void UpdateCommandUI();
    // The layout as it would be saved now.
    FrameLayout CurrentLayout() const;

protected:
    void closeEvent(QCloseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    using PaneSizes = std::vector<std::pair<QPointer<QDockWidget>, QSize>>;
    struct Document {
        QPointer<QWidget> view;
        QPointer<CChildFrame> child;           // in a tab
        QPointer<QDockWidget> pane;            // floated into a docking pane
        QPointer<CDockingFrameWnd> dockFrame;  // the pane's frame
        int32_t paneId = 0;
        PaneSizes sizesBefore;  // of the docked panes, before this one joined them
        bool chart = false;
    };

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
    void ApplyLayout(const FrameLayout& layout);
    void ApplyOptions(int iconSize, bool textUnderIcons);
    void SaveLayout();

    QAction* AddCommand(int32_t id, const QString& text);
    void OnCommand(int32_t id);
    void ShowPane(int32_t paneId);
    void OnProtocolSelected(int index);
    void OnStartTest();
    void OnStopTest();
    void OnOpenCapture();
    void OnPingTest();
    void OnCustomize();
    void CloseActiveDocument();
    void ForwardToMessageView(int32_t id);

    void OpenDocument(DocKind kind);
    void AddTab(Document& d, QWidget* view);
    bool CloseDocument(Document& d);
    void ShowDocument(const QWidget* view);
    void UpdateTabButtons();
    PaneSizes DockedPaneSizes() const;
    // Gives the document area back what a document's pane took from it.
    void RestorePaneSizes(const PaneSizes& sizes);
    void ShowTabBarMenu(const QPoint& pos);
    void ShowPaneMenu(QDockWidget* pane, const QPoint& globalPos);
    Document* DocumentOf(const QWidget* widget);
    DocKind KindOf(const Document& d) const;
    CDockingFrameWnd* FocusedDockingFrame() const;
    QString TitleOf(DocKind kind) const;
    QString TitleOf(const Document& d) const;
    void RefreshTitles();
    void UpdateStatus();
    // The secured-link indication beside the link status (main_frame_secured.cpp).
    void ShowLinkSecurity();

    MainFrameOptions options_;
    std::string layoutPath_;
    bool layoutRestored_ = false;
    int paneCounter_ = kFirstDocumentPaneId - 1;
    std::map<int32_t, QPointer<QWidget>> paneMap_;
    std::map<int32_t, QDockWidget*> panes_;
    std::map<int32_t, QAction*> actions_;
    std::map<int32_t, QKeySequence> defaultKeys_;
    std::array<Document, 2> docs_;
    std::list<Document> charts_;
    CTrendHub* trends_ = nullptr;
    int chartCounter_ = 0;
    QPointer<QWidget> lastChart_;

    QToolBar* toolbar_ = nullptr;
    QComboBox* protocols_ = nullptr;
    int protocolIndex_ = 0;
    QTabWidget* documents_ = nullptr;
    QMenu* tabPopup_ = nullptr;
    QMenu* tabBarPopup_ = nullptr;
    QMenu* panePopup_ = nullptr;
    QPointer<QDockWidget> popupPane_;
    QPointer<QWidget> lastFocus_;
    QLabel* linkLabel_ = nullptr;
    QLabel* securedLabel_ = nullptr;  // made at the first secured link
    QString linkSecurity_;            // version and cipher; empty on a plain link
    std::array<QLabel*, 3> lockLabels_{};
    QTimer* updateTimer_ = nullptr;
    int iconSize_ = kDefaultIconSize;
    bool textUnderIcons_ = false;

    // Before the test control: a run's recording is finished after its master.
    CCaptureFiles captures_;
    CTestControl control_;
    bool validationFailed_ = false;
    QString runningText_;  // protocol and device of the run, for the title
    LinkStatus linkStatus_ = LinkStatus::Idle;
    bool linkWasUp_ = false;
    std::vector<QPointer<CPingConsole>> consoles_;

    QtRegisteredWindow window_;  // last: its handler uses everything above
};

}  // namespace orvo::gui
