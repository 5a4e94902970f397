// The main frame's document area: the welcome and message documents in tabs,
// their popups, and moving a document window into a docking pane and back.

#include <QApplication>
#include <QContextMenuEvent>
#include <QDockWidget>
#include <QHBoxLayout>
#include <QMenu>
#include <QStyle>
#include <QTabBar>
#include <QTabWidget>
#include <QToolBar>
#include <QToolButton>
#include <cstdlib>

#include "app/child_frame.h"
#include "app/frame_widgets.h"
#include "app/main_frame.h"
#include "app/welcome_view.h"
#include "runtime/records.h"
#include "runtime/trace.h"
#include "views/command_action.h"
#include "views/pane_data.h"
#include "views/pane_stats.h"
#include "views/resource_ids.h"
#include "views/trend_view.h"

namespace orvo::gui {

namespace {

// A document floated to the left or right gets the width, one floated to the top or bottom gets
// the height; the other dimension is left to the dock layout.
constexpr int kFloatedPaneWidth = 200;
constexpr int kFloatedPaneHeight = 120;

// The enum value is the index into docs_, which holds the welcome and message documents. Charts
// are kept in charts_, so callers must branch off DocKind::Chart before they come here.
size_t Slot(DocKind kind) {
    return static_cast<size_t>(kind);
}

}  // namespace

void CMainFrame::CreateDocumentArea() {
    documents_ = new QTabWidget(this);
    documents_->setObjectName("tabclient");
    documents_->setAccessibleName("文档窗口");
    documents_->setDocumentMode(true);
    documents_->setTabsClosable(true);
    documents_->setMovable(true);
    documents_->setUsesScrollButtons(true);
    // Titles are shown in full; when the tabs no longer fit, the scroll buttons take over instead
    // of shortened text.
    documents_->setElideMode(Qt::ElideNone);
    // eventFilter needs both objects: a right click on a tab arrives at the bar, one beside the
    // tabs at the tab widget.
    documents_->tabBar()->installEventFilter(this);
    documents_->installEventFilter(this);

    // The list of open windows and the close button at the end of the tab bar.
    auto* corner = new QWidget(documents_);
    auto* list = new QToolButton(corner);
    list->setAccessibleName("窗口列表");
    list->setToolTip("窗口列表");
    list->setArrowType(Qt::DownArrow);
    list->setAutoRaise(true);
    list->setPopupMode(QToolButton::InstantPopup);
    auto* listMenu = new QMenu(list);
    list->setMenu(listMenu);
    // The menu is rebuilt each time it opens, so it needs no upkeep when documents open, close or
    // change their titles. A floated document is listed too, but unchecked, because it has no
    // child frame in the tabs.
    connect(listMenu, &QMenu::aboutToShow, this, [this, listMenu] {
        listMenu->clear();
        for (DocKind kind : {DocKind::Welcome, DocKind::Messages}) {
            const Document& d = docs_[Slot(kind)];
            if (!d.view) continue;
            QAction* item = listMenu->addAction(TitleOf(kind));
            item->setCheckable(true);
            item->setChecked(d.child && documents_->currentWidget() == d.child);
            connect(item, &QAction::triggered, this, [this, kind] { OpenDocument(kind); });
        }
        for (const Document& d : charts_) {
            QAction* item = listMenu->addAction(TitleOf(d));
            item->setCheckable(true);
            item->setChecked(d.child && documents_->currentWidget() == d.child);
            // The handler keeps the view and not a reference to the list entry, since the entry is
            // destroyed when its chart closes. ShowDocument looks the view up again and does
            // nothing when no document holds it.
            connect(item, &QAction::triggered, this, [this, view = d.view] { ShowDocument(view); });
        }
    });
    auto* close = new QToolButton(corner);
    // UpdateTabButtons finds the button by this object name; change both together.
    close->setObjectName("tabclose");
    close->setAccessibleName("关闭窗口");
    close->setToolTip("关闭");
    close->setAutoRaise(true);
    close->setIcon(style()->standardIcon(QStyle::SP_TitleBarCloseButton));
    connect(close, &QToolButton::clicked, this, [this] { CloseActiveDocument(); });
    auto* row = new QHBoxLayout(corner);
    row->setContentsMargins(0, 0, 2, 0);
    row->setSpacing(0);
    row->addWidget(list);
    row->addWidget(close);
    documents_->setCornerWidget(corner, Qt::TopRightCorner);

    // The index is turned into a document at once, because tabs can be moved and an index does not
    // identify a document for long. The welcome page may refuse, and then its tab simply stays.
    connect(documents_, &QTabWidget::tabCloseRequested, this, [this](int index) {
        if (Document* d = DocumentOf(documents_->widget(index))) CloseDocument(*d);
    });
    connect(documents_, &QTabWidget::currentChanged, this, [this] {
        // "Add to trend chart" goes to the chart the operator looked at last.
        if (const Document* d = DocumentOf(documents_->currentWidget()); d && d->chart) {
            lastChart_ = d->view;
        }
        UpdateTabButtons();
        RefreshTitles();
    });
    // Close buttons are shown by comparing indexes with the current one, so a move calls for a new
    // pass.
    connect(documents_->tabBar(), &QTabBar::tabMoved, this, [this] { UpdateTabButtons(); });
    setCentralWidget(documents_);
}

QWidget* CMainFrame::DocumentView(DocKind kind) const {
    // Charts have no slot in docs_, so they are answered here before Slot is reached.
    if (kind == DocKind::Chart) return charts_.empty() ? nullptr : charts_.front().view.data();
    return docs_[Slot(kind)].view;
}

int32_t CMainFrame::DocumentPaneId(DocKind kind) const {
    if (kind == DocKind::Chart) return charts_.empty() ? 0 : charts_.front().paneId;
    return docs_[Slot(kind)].paneId;
}

// Finds the document that owns exactly this widget, be it the view, its tab page, its dock pane or
// the frame inside the pane. Descendants do not match; callers that start from a focused widget
// must walk up first, as FocusedDockingFrame does.
CMainFrame::Document* CMainFrame::DocumentOf(const QWidget* widget) {
    // Without this test a null widget would equal the empty pane of a document in a tab, or the
    // empty child of a floated one, and the wrong document would be returned.
    if (widget == nullptr) return nullptr;
    auto holds = [widget](const Document& d) {
        return d.view &&
               (widget == d.view || widget == d.child || widget == d.pane || widget == d.dockFrame);
    };
    for (Document& d : docs_) {
        if (holds(d)) return &d;
    }
    for (Document& d : charts_) {
        if (holds(d)) return &d;
    }
    return nullptr;
}

// The welcome document is recognised by its address in docs_, so the argument must be the stored
// element. A copy of it would be reported as Messages.
DocKind CMainFrame::KindOf(const Document& d) const {
    if (d.chart) return DocKind::Chart;
    return &d == &docs_[Slot(DocKind::Welcome)] ? DocKind::Welcome : DocKind::Messages;
}

QString CMainFrame::TitleOf(DocKind kind) const {
    return TitleOf(docs_[Slot(kind)]);
}

QString CMainFrame::TitleOf(const Document& d) const {
    return d.view ? d.view->windowTitle() : QString();
}

void CMainFrame::ShowView(int32_t type) {
    if (type == VIEW_WELCOME) OpenDocument(DocKind::Welcome);
    if (type == VIEW_MESSAGES) OpenDocument(DocKind::Messages);
}

void CMainFrame::CloseView(int32_t type) {
    if (type == VIEW_WELCOME) CloseDocument(DocKind::Welcome);
    if (type == VIEW_MESSAGES) OpenDocument(DocKind::Messages);
}

// Keeps one welcome and one message document at most: an open one is brought forward wherever it
// lives, in a tab or in a pane, and a view is created only when the slot is empty.
void CMainFrame::OpenDocument(DocKind kind) {
    Document& d = docs_[Slot(kind)];
    if (d.view) {
        if (d.child) documents_->setCurrentWidget(d.child);
        if (d.pane) {
            d.pane->show();
            d.pane->raise();
        }
        d.view->setFocus();
        return;
    }
    QWidget* view = kind == DocKind::Welcome ? new CWelcomeView : CreateMessageView(nullptr);
    d.view = view;
    // The tab text, pane title and window title all derive from the view's own title, so a change
    // there refreshes them all. CloseDocument cuts this connection before it deletes the view.
    connect(view, &QWidget::windowTitleChanged, this, [this] { RefreshTitles(); });
    AddTab(d, view);
}

void CMainFrame::ShowDocument(const QWidget* view) {
    Document* d = DocumentOf(view);
    if (d == nullptr) return;
    if (d->child) documents_->setCurrentWidget(d->child);
    if (d->pane) {
        d->pane->show();
        d->pane->raise();
    }
    d->view->setFocus();
}

void CMainFrame::AddTab(Document& d, QWidget* view) {
    // Stored before addTab, since adding the first tab emits currentChanged at once and that
    // handler looks the document up by its page.
    d.child = new CChildFrame(view);
    const int index = documents_->addTab(d.child, TitleOf(d));
    documents_->setCurrentIndex(index);
    view->setFocus();
    // Called directly as well, because setCurrentIndex emits nothing when the new tab is already
    // current, as the first tab is.
    UpdateTabButtons();
    RefreshTitles();
}

// A kind with nothing open counts as closed and gives true. For charts this closes the one opened
// first.
bool CMainFrame::CloseDocument(DocKind kind) {
    if (kind == DocKind::Chart) return charts_.empty() || CloseDocument(charts_.front());
    return CloseDocument(docs_[Slot(kind)]);
}

// Returns true when the document is closed or was closed before, and false when the welcome page
// has to stay. For a chart, d refers to an element of charts_ that is destroyed on the way, so the
// code after that point works on the copy alone.
bool CMainFrame::CloseDocument(Document& d) {
    if (!d.view) return true;
    // The welcome page stays until a message view can take its place.
    if (KindOf(d) == DocKind::Welcome && !CWndInfo::IsMessageViewOpen()) return false;
    // The copy keeps the pointers, pane number and saved sizes while the stored record is cleared
    // first. Removing the tab below emits currentChanged, and its handler must no longer find this
    // document.
    const Document gone = d;
    if (d.chart) {
        // Matching by address removes just this entry; d is dangling from here on.
        charts_.remove_if([&d](const Document& c) { return &c == &d; });
    } else {
        d = Document{};
    }
    // A title change during destruction must not call back into RefreshTitles.
    gone.view->disconnect(this);
    // The view goes now, so its registration ends now; a pane may be in the
    // middle of its own event and is deleted once that is over.
    delete gone.view.data();
    if (gone.child) {
        // removeTab takes the page out of the tabs but does not delete it, so the child frame is
        // deleted separately.
        documents_->removeTab(documents_->indexOf(gone.child));
        delete gone.child.data();
    }
    if (gone.pane) {
        paneMap_.erase(gone.paneId);
        removeDockWidget(gone.pane);
        gone.pane->deleteLater();
        // The other docked panes get back the sizes they had before this document was floated.
        RestorePaneSizes(gone.sizesBefore);
    }
    UpdateTabButtons();
    RefreshTitles();
    return true;
}

// The welcome page stays open when there is no message view at the start, because its close is
// refused and the result is not checked.
void CMainFrame::CloseAllDocuments() {
    TraceScope scope("COrvoApp::OnCloseAllWindows");
    // In template order: the welcome page leaves while the message view still exists.
    CloseDocument(DocKind::Welcome);
    CloseDocument(DocKind::Messages);
    while (!charts_.empty()) CloseDocument(charts_.front());
}

// A document pane that has the focus wins over the current tab, so the command closes what the
// operator is working in.
void CMainFrame::CloseActiveDocument() {
    Document* d = nullptr;
    if (CDockingFrameWnd* frame = FocusedDockingFrame()) d = DocumentOf(frame);
    if (d == nullptr) d = DocumentOf(documents_->currentWidget());
    if (d == nullptr) return;
    CloseDocument(*d);
}

// Walks from the focused widget up through its parents, so focus on any control inside a floated
// document counts as that document's frame. Gives null when the focus is in a tab or in one of the
// other panes.
CDockingFrameWnd* CMainFrame::FocusedDockingFrame() const {
    // The application's focus; while the window is not active, the widget that
    // will have it when it is.
    QWidget* w = QApplication::focusWidget();
    if (w == nullptr) w = focusWidget();
    if (w == nullptr) w = lastFocus_;
    for (; w != nullptr; w = w->parentWidget()) {
        if (auto* frame = qobject_cast<CDockingFrameWnd*>(w)) return frame;
    }
    return nullptr;
}

// Works in two stages. A document in a tab moves into a new docked pane; the same command with the
// focus in that pane then detaches it and forbids docking. FixWindow is the way back to a tab from
// either stage.
void CMainFrame::FloatWindow() {
    TraceScope scope("CMainFrame::OnFloatWindow");
    if (CDockingFrameWnd* frame = FocusedDockingFrame()) {
        // Already in a pane: it floats, and stays floating.
        Document* d = DocumentOf(frame);
        if (d == nullptr || !d->pane) return;
        // No allowed areas marks a pane that has been through the second stage already, so a
        // repeated command changes nothing.
        if (d->pane->allowedAreas() != Qt::NoDockWidgetArea) {
            if (!d->pane->isFloating()) d->pane->setFloating(true);
            d->pane->setAllowedAreas(Qt::NoDockWidgetArea);
        }
        return;
    }
    auto* child = qobject_cast<CChildFrame*>(documents_->currentWidget());
    Document* d = DocumentOf(child);
    if (d == nullptr) return;
    const QString title = TitleOf(*d);
    // Taken before the new pane joins the layout, so that closing or fixing the document can
    // restore the arrangement without it.
    d->sizesBefore = DockedPaneSizes();

    // The view has to leave the child frame before the frame is deleted, or it would be destroyed
    // as its child.
    QWidget* view = child->TakeView();
    documents_->removeTab(documents_->indexOf(child));
    delete child;
    auto* frame = new CDockingFrameWnd(view);
    // Incremented first, so the counter holds the number given last. The same number goes into the
    // object name, paneMap_ and d->paneId.
    const int32_t id = ++paneCounter_;
    auto* pane = new QDockWidget(title, this);
    pane->setObjectName(QString("pane%1").arg(id));
    pane->setAccessibleName(title);
    pane->setWidget(frame);
    // The filter supplies the title bar's context menu and turns closing the pane into closing the
    // document.
    pane->installEventFilter(this);
    // A pane's own close button closes the document it shows.
    pane->setFeatures(QDockWidget::DockWidgetMovable | QDockWidget::DockWidgetFloatable |
                      QDockWidget::DockWidgetClosable);

    static const Qt::DockWidgetArea kSides[] = {Qt::LeftDockWidgetArea, Qt::RightDockWidgetArea,
                                                Qt::TopDockWidgetArea, Qt::BottomDockWidgetArea};
    // The side is picked at random. An index of 1 gives the right side: across is true, the
    // orientation horizontal, and the pane gets a width of 200. An index of 3 gives the bottom, a
    // vertical orientation and a height of 120.
    const Qt::DockWidgetArea side = kSides[std::rand() % 4];
    const bool across = side == Qt::LeftDockWidgetArea || side == Qt::RightDockWidgetArea;
    const Qt::Orientation orientation = across ? Qt::Horizontal : Qt::Vertical;
    // The panes already on that side keep their sizes; the new one takes its own.
    QList<QDockWidget*> sidePanes;
    QList<int> sizes;
    // The new pane is already a child of the window but not yet shown, so the visibility test
    // leaves it out; it is appended once, with its own size, after it has been added.
    for (QDockWidget* other : findChildren<QDockWidget*>()) {
        if (other->isVisible() && !other->isFloating() && dockWidgetArea(other) == side) {
            sidePanes << other;
            sizes << (across ? other->width() : other->height());
        }
    }
    addDockWidget(side, pane, orientation);
    pane->show();
    sidePanes << pane;
    sizes << (across ? kFloatedPaneWidth : kFloatedPaneHeight);
    // The two lists are read in parallel, so every pane appended needs its size appended too.
    resizeDocks(sidePanes, sizes, orientation);

    d->child = nullptr;
    d->pane = pane;
    d->dockFrame = frame;
    d->paneId = id;
    // PaneWindow answers from this map, so the entry must be erased whenever the pane goes, as
    // CloseDocument and FixWindow do.
    paneMap_[id] = frame;
    view->setFocus();
    UpdateTabButtons();
    RefreshTitles();
}

// Moves a document from its pane back into a tab. The pane whose popup is open takes precedence
// over the focus; if that pane holds no document frame, the command ends without trying the
// focused one.
void CMainFrame::FixWindow() {
    TraceScope scope("CMainFrame::OnWindowDockable");
    CDockingFrameWnd* frame =
        popupPane_ ? qobject_cast<CDockingFrameWnd*>(popupPane_->widget()) : FocusedDockingFrame();
    Document* d = frame != nullptr ? DocumentOf(frame) : nullptr;
    if (d == nullptr) {
        TraceLine(TRACE_INFO, "pFrame == NULL, so DockFrame");
        return;
    }
    TraceLine(TRACE_INFO, "pFrame != NULL, so UnDockFrame");
    // Taken out first, because the frame belongs to the pane and is deleted with it.
    QWidget* view = frame->TakeView();
    QDockWidget* pane = d->pane;
    // Moved into a local because the record is reset to that of a tabbed document before AddTab
    // runs, while the sizes are needed after it.
    const PaneSizes sizes = std::move(d->sizesBefore);
    paneMap_.erase(d->paneId);
    d->pane = nullptr;
    d->dockFrame = nullptr;
    d->paneId = 0;
    d->sizesBefore.clear();
    removeDockWidget(pane);
    // Deletion waits for the event loop, since this command may come from the popup menu of the
    // very pane being removed.
    pane->deleteLater();
    AddTab(*d, view);
    RestorePaneSizes(sizes);
}

// Hidden and floating panes are left out, as they take no room in the dock layout.
CMainFrame::PaneSizes CMainFrame::DockedPaneSizes() const {
    PaneSizes sizes;
    for (QDockWidget* pane : findChildren<QDockWidget*>()) {
        if (pane->isVisible() && !pane->isFloating()) sizes.emplace_back(pane, pane->size());
    }
    return sizes;
}

// Applies the saved sizes as far as they still make sense: a pane deleted, hidden or floated since
// then is skipped, and the side where it is docked now decides which dimension counts. A pane
// saved at 250 by 600 gets the width 250 on the left, but the height 600 at the bottom.
void CMainFrame::RestorePaneSizes(const PaneSizes& sizes) {
    QList<QDockWidget*> across, down;
    QList<int> widths, heights;
    for (const auto& [pane, size] : sizes) {
        if (!pane || !pane->isVisible() || pane->isFloating()) continue;
        const Qt::DockWidgetArea area = dockWidgetArea(pane);
        if (area == Qt::LeftDockWidgetArea || area == Qt::RightDockWidgetArea) {
            across << pane;
            widths << size.width();
        } else if (area == Qt::TopDockWidgetArea || area == Qt::BottomDockWidgetArea) {
            down << pane;
            heights << size.height();
        }
    }
    // resizeDocks handles one orientation per call, hence the separate lists of widths and
    // heights.
    if (!across.isEmpty()) resizeDocks(across, widths, Qt::Horizontal);
    if (!down.isEmpty()) resizeDocks(down, heights, Qt::Vertical);
}

void CMainFrame::UpdateTabButtons() {
    QTabBar* bar = documents_->tabBar();
    // The style decides whether close buttons sit left or right on a tab, and tabButton has to be
    // asked for that side.
    const auto side = static_cast<QTabBar::ButtonPosition>(
        bar->style()->styleHint(QStyle::SH_TabBar_CloseButtonPosition, nullptr, bar));
    for (int i = 0; i < bar->count(); ++i) {
        // Just the current tab shows its close button; the others keep theirs hidden.
        if (QWidget* button = bar->tabButton(i, side)) button->setVisible(i == bar->currentIndex());
    }
    if (auto* close = documents_->findChild<QToolButton*>("tabclose")) {
        close->setEnabled(documents_->count() > 0);
    }
}

// Brings tab texts, pane titles and the window title in line with the views. With everything
// present the window title reads "Orvo - [document] - running text - [TLS 已加密]"; the last two
// parts appear during a run alone. Texts of tabs and window are compared first, so an unchanged
// one is not set again.
void CMainFrame::RefreshTitles() {
    auto refresh = [this](const Document& d) {
        const int index = d.child ? documents_->indexOf(d.child) : -1;
        if (index >= 0 && documents_->tabText(index) != TitleOf(d)) {
            documents_->setTabText(index, TitleOf(d));
        }
        if (d.pane) d.pane->setWindowTitle(TitleOf(d));
    };
    for (const Document& d : docs_) refresh(d);
    for (const Document& d : charts_) refresh(d);
    QString title = "Orvo";
    if (const Document* d = DocumentOf(documents_->currentWidget())) {
        title += QString(" - [%1]").arg(d->view->windowTitle());
    }
    if (control_.IsRunning() && !runningText_.isEmpty()) title += " - " + runningText_;
    if (control_.IsRunning() && !linkSecurity_.isEmpty()) title += " - [TLS 已加密]";
    if (windowTitle() != title) setWindowTitle(title);
}

void CMainFrame::ShowTabBarMenu(const QPoint& pos) {
    QTabBar* bar = documents_->tabBar();
    const int index = bar->tabAt(pos);
    // tabAt gives -1 for a point on no tab; the popup for the empty row is shown then.
    if (index < 0) {
        tabBarPopup_->exec(bar->mapToGlobal(pos));
        return;
    }
    TraceLine(TRACE_INFO, "Hit the item, and show popup tabs menu!");
    // The clicked tab becomes current and takes the focus before the popup opens.
    // CloseActiveDocument and FloatWindow prefer a focused docking frame, so with the focus left
    // in a pane they would act on that pane's document instead.
    documents_->setCurrentIndex(index);
    if (QWidget* page = documents_->widget(index)) page->setFocus();
    bar->update();
    tabPopup_->exec(bar->mapToGlobal(pos));
    bar->update();
}

void CMainFrame::ShowPaneMenu(QDockWidget* pane, const QPoint& globalPos) {
    // Set for as long as exec runs, which returns after the choice has been handled, so FixWindow
    // acts on the pane that was clicked. Cleared afterwards so that later calls go by the focus
    // again.
    popupPane_ = pane;
    if (pane->widget() != nullptr) pane->widget()->setFocus();
    panePopup_->exec(globalPos);
    popupPane_ = nullptr;
}

bool CMainFrame::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::ContextMenu) {
        auto* menu = static_cast<QContextMenuEvent*>(event);
        if (watched == documents_->tabBar()) {
            TraceScope scope("CMainFrame::OnTabbarMouseMsg");
            ShowTabBarMenu(menu->pos());
            return true;
        }
        // The rest of the tab row (the tab bar is only as wide as its tabs), or
        // the whole area when no window is open.
        if (watched == documents_ &&
            (documents_->count() == 0 ||
             menu->pos().y() <= documents_->tabBar()->geometry().bottom())) {
            tabBarPopup_->exec(menu->globalPos());
            return true;
        }
        if (auto* pane = qobject_cast<QDockWidget*>(watched)) {
            // Only the pane's title bar; its contents have menus of their own.
            const QWidget* content = pane->widget();
            // Positions are relative to the pane. If the content starts at y = 24, a click at y =
            // 10 is on the title bar and opens the pane menu, while one at y = 30 goes on to
            // normal handling.
            if (content == nullptr || menu->pos().y() < content->geometry().top()) {
                ShowPaneMenu(pane, menu->globalPos());
                return true;
            }
        }
    }
    if (event->type() == QEvent::Close) {
        // A floated document's pane closes its document instead of hiding.
        if (auto* pane = qobject_cast<QDockWidget*>(watched)) {
            Document* d = DocumentOf(pane);
            // Panes without a document, such as the data pane, fall through to the default
            // handling of a close.
            if (d != nullptr) {
                event->ignore();
                // Queued, so the document is closed after the pane has finished its own close
                // event. The view is looked up again at that time, because the document may have
                // been closed in between.
                QMetaObject::invokeMethod(
                    this,
                    [this, view = d->view] {
                        if (Document* doc = DocumentOf(view)) CloseDocument(*doc);
                    },
                    Qt::QueuedConnection);
                return true;
            }
        }
    }
    return QMainWindow::eventFilter(watched, event);
}

void CMainFrame::CreateTrendToolBar() {
    // Charts and statistics on a toolbar of their own, beside the main one.
    auto* charts = addToolBar("趋势与统计");
    charts->setObjectName("toolbarTrends");
    charts->setAccessibleName("趋势与统计");
    charts->setIconSize(QSize(kDefaultIconSize, kDefaultIconSize));
    charts->setToolButtonStyle(Qt::ToolButtonTextOnly);
    // The commands must have been created before this runs: indexing the map with a missing number
    // would insert a null action.
    charts->addAction(actions_[ids::ID_TREND_CHART]);
    charts->addAction(actions_[ids::ID_PANE_STATS]);
    NameToolButtons(charts);
}

QWidget* CMainFrame::CreateTrendsAndStats(QWidget* dataPane) {
    // Created before any request for a chart can arrive, because OpenTrendChart dereferences it.
    trends_ = new CTrendHub(this);
    if (auto* pane = qobject_cast<CPaneData*>(dataPane)) {
        connect(pane, &CPaneData::trendRequested, this,
                [this](const std::vector<TrendPoint>& points, bool add) {
                    add ? AddToTrendChart(points) : OpenTrendChart(points);
                });
    }
    auto* stats = new CPaneStats;
    // The source asks for the master at each call instead of holding one, so the pane follows the
    // current run and gets null when there is no master.
    stats->SetSource([this]() -> std::shared_ptr<const LinkStats> {
        IOrvoMaster* master = control_.Master();
        return master != nullptr ? master->SharedStats() : nullptr;
    });
    return stats;
}

void CMainFrame::OpenTrendChartOfSelection() {
    if (auto* pane = qobject_cast<CPaneData*>(PaneWindow(ids::ID_PANE_DATA))) {
        const std::vector<TrendPoint> points = pane->SelectedPoints();
        // With no points selected, no empty chart is opened.
        if (!points.empty()) OpenTrendChart(points);
    }
}

CTrendView* CMainFrame::OpenTrendChart(const std::vector<TrendPoint>& points) {
    auto* view = new CTrendView(*trends_, ++chartCounter_);
    view->AddPoints(points);
    // The entry goes to the end, which keeps charts_ in opening order. Its view is set before
    // AddTab, which needs it for the title and the lookup.
    Document& d = charts_.emplace_back();
    d.chart = true;
    d.view = view;
    lastChart_ = view;
    AddTab(d, view);
    return view;
}

// Chooses the chart in three steps: the one used or looked at last, else the one opened last, else
// a new one. With charts 1, 2 and 3 open and lastChart_ empty, the points go to chart 3. The
// chosen chart is then brought forward, whether in a tab or in a pane.
CTrendView* CMainFrame::AddToTrendChart(const std::vector<TrendPoint>& points) {
    auto* chart = qobject_cast<CTrendView*>(lastChart_.data());
    if (chart == nullptr && !charts_.empty())
        chart = qobject_cast<CTrendView*>(charts_.back().view);
    if (chart == nullptr) return OpenTrendChart(points);
    chart->AddPoints(points);
    lastChart_ = chart;
    ShowDocument(chart);
    return chart;
}

// Lists the charts in opening order, floated ones included.
std::vector<CTrendView*> CMainFrame::TrendCharts() const {
    std::vector<CTrendView*> out;
    for (const Document& d : charts_) {
        if (auto* chart = qobject_cast<CTrendView*>(d.view.data())) out.push_back(chart);
    }
    return out;
}

}  // namespace orvo::gui
