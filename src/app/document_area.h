#pragma once
// The main frame's document area: the welcome view, the message view and the
// trend charts as tabs; their popups; a document moved into a docking pane of
// the frame (float) and back into a tab (fix); close and close-all, with the
// rule that the welcome view stays until a message view can take its place.

#include <QMainWindow>
#include <QObject>
#include <QPointer>
#include <array>
#include <list>
#include <map>
#include <vector>

#include "views/trend_hub.h"

class QDockWidget;
class QMenu;
class QTabWidget;

namespace orvo::gui {

class CChildFrame;
class CDockingFrameWnd;
class CTrendView;

// The two document kinds, in the order their templates were made.
// Trend charts come after them, as many as the operator opens.
enum class DocKind { Welcome = 0, Messages = 1, Chart = 2 };

class CDocumentArea : public QObject {
    Q_OBJECT
public:
    static constexpr int32_t kFirstDocumentPaneId = 40001;

    // The tabs become `frame`'s central widget; floated documents dock in it.
    CDocumentArea(QMainWindow& frame, CTrendHub& trends);
    ~CDocumentArea() override;

    QTabWidget* Tabs() const { return tabs_; }
    // The popups of a tab, of the empty tab row and of a pane's title bar.
    void SetPopups(QMenu* tab, QMenu* tabBar, QMenu* pane);
    QMenu* TabBarPopup() const { return tabBarPopup_; }
    QMenu* PanePopup() const { return panePopup_; }
    // A pane of the frame whose title bar offers the pane popup.
    void WatchPane(QDockWidget* pane);

    // The view of an open document, wherever it lives; null when closed
    // (for charts: the first one opened).
    QWidget* View(DocKind kind) const;
    // The docking pane a document was floated into; 0 while it is a tab.
    int32_t PaneId(DocKind kind) const;
    // A floated document's pane and the frame it shows, by pane number.
    QDockWidget* Pane(int32_t paneId) const;
    QWidget* PaneWindow(int32_t paneId) const;
    // The frames of the documents in panes (keyboard stops).
    std::vector<QWidget*> DockedFrames() const;
    // The title of the current tab's document; empty when none.
    QString CurrentTitle() const;

    void Open(DocKind kind);
    // False when the document refuses (the welcome view while no message view exists).
    bool Close(DocKind kind);
    void CloseAll();
    // The document with the focus (in a pane) or the current tab.
    void CloseActive();
    void Float();
    void Fix();

    // A new trend chart of the points, as a document tab.
    CTrendView* OpenTrendChart(const std::vector<TrendPoint>& points);
    // The points join the chart used last (a new one when none is open).
    CTrendView* AddToTrendChart(const std::vector<TrendPoint>& points);
    std::vector<CTrendView*> TrendCharts() const;
    // A document of another kind (the conformance test) as a tab; it floats,
    // fixes and closes as a chart does.
    void OpenDocument(QWidget* view);
    // Brings an open document to the front.
    void Show(const QWidget* view);
    // Closes the document of `view`.
    void CloseDocument(const QWidget* view);

    // The 对点 view as a document tab (it floats and closes like a chart);
    // the one open, or null.
    void OpenPointCheck(QWidget* view);
    QWidget* PointCheck() const;

signals:
    // A document opened or closed, moved, or its title changed.
    void changed();

protected:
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
        bool check = false;  // the 对点 view, kept with the charts
    };
    // The first trend chart (not the 对点 view).
    Document* FirstChart();
    const Document* FirstChart() const;

    void AddTab(Document& d, QWidget* view);
    bool Close(Document& d);
    void UpdateTabButtons();
    PaneSizes DockedPaneSizes() const;
    // Gives the document area back what a document's pane took from it.
    void RestorePaneSizes(const PaneSizes& sizes);
    void ShowTabBarMenu(const QPoint& pos);
    void ShowPaneMenu(QDockWidget* pane, const QPoint& globalPos);
    Document* DocumentOf(const QWidget* widget);
    const Document* DocumentOf(const QWidget* widget) const;
    DocKind KindOf(const Document& d) const;
    CDockingFrameWnd* FocusedDockingFrame() const;
    static QString TitleOf(const Document& d);
    void RefreshTitles();

    QMainWindow& frame_;
    CTrendHub& trends_;
    QTabWidget* tabs_ = nullptr;
    QMenu* tabPopup_ = nullptr;
    QMenu* tabBarPopup_ = nullptr;
    QMenu* panePopup_ = nullptr;
    QPointer<QDockWidget> popupPane_;
    QPointer<QWidget> lastFocus_;
    std::array<Document, 2> docs_;
    std::list<Document> charts_;
    int chartCounter_ = 0;
    QPointer<QWidget> lastChart_;
    int paneCounter_ = kFirstDocumentPaneId - 1;
};

}  // namespace orvo::gui
