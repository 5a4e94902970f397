/*
 * Tracks each open document as a Document record whose view sits either in a tab (`child`) or in a
 * docking pane (`pane` with `dockFrame`). The welcome and message views have fixed slots in
 * `docs_`; trend charts, other documents and the point check share the `charts_` list. AddTab puts
 * a view into a tab, Float moves it to a pane, Fix brings it back and Close deletes it. Qt signals
 * and filtered events carry plain widgets, which DocumentOf maps back to their record. Changes end
 * in UpdateTabButtons and RefreshTitles, and the latter emits changed().
 */
#include "app/document_area.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QDockWidget>
#include <QHBoxLayout>
#include <QMenu>
#include <QStyle>
#include <QTabBar>
#include <QTabWidget>
#include <QToolButton>
#include <cstdlib>

#include "app/child_frame.h"
#include "app/frame_widgets.h"
#include "app/welcome_view.h"
#include "runtime/trace.h"
#include "runtime/wnd_info.h"
#include "views/trend_view.h"

namespace orvo::gui {

namespace {

// The size asked for along the docking direction: the width for a pane at the left or right, the
// height for one at the top or bottom.
constexpr int kFloatedPaneWidth = 200;
constexpr int kFloatedPaneHeight = 120;

// Valid for Welcome (0) and Messages (1), the two entries of `docs_`. Chart would index past the
// end, so callers handle it first.
size_t Slot(DocKind kind) {
    return static_cast<size_t>(kind);
}

}  // namespace

CDocumentArea::CDocumentArea(QMainWindow& frame, CTrendHub& trends)
    : QObject(&frame), frame_(frame), trends_(trends) {
    tabs_ = new QTabWidget(&frame);
    tabs_->setObjectName("tabclient");
    tabs_->setAccessibleName("文档窗口");
    tabs_->setDocumentMode(true);
    tabs_->setTabsClosable(true);
    tabs_->setMovable(true);
    tabs_->setUsesScrollButtons(true);
    tabs_->setElideMode(Qt::ElideNone);
    tabs_->tabBar()->installEventFilter(this);
    tabs_->installEventFilter(this);

    // The list of open windows and the close button at the end of the tab bar.
    auto* corner = new QWidget(tabs_);
    auto* list = new QToolButton(corner);
    list->setAccessibleName("窗口列表");
    list->setToolTip("窗口列表");
    list->setArrowType(Qt::DownArrow);
    list->setAutoRaise(true);
    list->setPopupMode(QToolButton::InstantPopup);
    auto* listMenu = new QMenu(list);
    list->setMenu(listMenu);
    // Rebuilt each time it opens, so titles and check marks are current. A floated document has no
    // tab and is therefore listed unchecked.
    connect(listMenu, &QMenu::aboutToShow, this, [this, listMenu] {
        listMenu->clear();
        for (DocKind kind : {DocKind::Welcome, DocKind::Messages}) {
            const Document& d = docs_[Slot(kind)];
            if (!d.view) continue;
            QAction* item = listMenu->addAction(TitleOf(d));
            item->setCheckable(true);
            item->setChecked(d.child && tabs_->currentWidget() == d.child);
            connect(item, &QAction::triggered, this, [this, kind] { Open(kind); });
        }
        for (const Document& d : charts_) {
            QAction* item = listMenu->addAction(TitleOf(d));
            item->setCheckable(true);
            item->setChecked(d.child && tabs_->currentWidget() == d.child);
            // The captured `view` is a QPointer: if the document is gone by the time the item is
            // triggered, it is null and Show does nothing.
            connect(item, &QAction::triggered, this, [this, view = d.view] { Show(view); });
        }
    });
    auto* close = new QToolButton(corner);
    // UpdateTabButtons finds this button by its object name, so the two strings must match.
    close->setObjectName("tabclose");
    close->setAccessibleName("关闭窗口");
    close->setToolTip("关闭");
    close->setAutoRaise(true);
    close->setIcon(tabs_->style()->standardIcon(QStyle::SP_TitleBarCloseButton));
    connect(close, &QToolButton::clicked, this, [this] { CloseActive(); });
    auto* row = new QHBoxLayout(corner);
    row->setContentsMargins(0, 0, 2, 0);
    row->setSpacing(0);
    row->addWidget(list);
    row->addWidget(close);
    tabs_->setCornerWidget(corner, Qt::TopRightCorner);

    connect(tabs_, &QTabWidget::tabCloseRequested, this, [this](int index) {
        if (Document* d = DocumentOf(tabs_->widget(index))) Close(*d);
    });
    connect(tabs_, &QTabWidget::currentChanged, this, [this] {
        // "Add to trend chart" goes to the chart the operator looked at last.
        if (const Document* d = DocumentOf(tabs_->currentWidget()); d && d->chart && !d->check) {
            lastChart_ = d->view;
        }
        UpdateTabButtons();
        // RefreshTitles also emits changed(), which is how listeners learn that another tab became
        // current even if no title differs.
        RefreshTitles();
    });
    connect(tabs_->tabBar(), &QTabBar::tabMoved, this, [this] { UpdateTabButtons(); });
    // `now` is null when the application loses the focus, so the last real widget is kept for
    // FocusedDockingFrame to fall back on.
    connect(qApp, &QApplication::focusChanged, this, [this](QWidget*, QWidget* now) {
        if (now != nullptr) lastFocus_ = now;
    });
    frame.setCentralWidget(tabs_);
}

// Must run while `tabs_` still exists, since its connections to this object are cut here.
CDocumentArea::~CDocumentArea() {
    // Charts let go of their samples while the recorder they hold them in is there.
    for (Document& d : charts_) delete d.view.data();
    // The widgets outlive this object; nothing they signal may reach it.
    disconnect(qApp, nullptr, this, nullptr);
    tabs_->disconnect(this);
    tabs_->tabBar()->disconnect(this);
    for (Document& d : docs_) {
        if (d.view) d.view->disconnect(this);
    }
}

void CDocumentArea::SetPopups(QMenu* tab, QMenu* tabBar, QMenu* pane) {
    tabPopup_ = tab;
    tabBarPopup_ = tabBar;
    panePopup_ = pane;
}

// For a pane that belongs to no document the filter adds the title bar popup; its close event
// passes through, because DocumentOf finds no record.
void CDocumentArea::WatchPane(QDockWidget* pane) {
    pane->installEventFilter(this);
}

QWidget* CDocumentArea::View(DocKind kind) const {
    if (kind == DocKind::Chart) return FirstChart() ? FirstChart()->view.data() : nullptr;
    return docs_[Slot(kind)].view;
}

// 0 stands for a closed document as well as one in a tab.
int32_t CDocumentArea::PaneId(DocKind kind) const {
    if (kind == DocKind::Chart) return FirstChart() ? FirstChart()->paneId : 0;
    return docs_[Slot(kind)].paneId;
}

QDockWidget* CDocumentArea::Pane(int32_t paneId) const {
    for (const Document& d : docs_) {
        if (d.pane && d.paneId == paneId) return d.pane;
    }
    for (const Document& d : charts_) {
        if (d.pane && d.paneId == paneId) return d.pane;
    }
    return nullptr;
}

QWidget* CDocumentArea::PaneWindow(int32_t paneId) const {
    for (const Document& d : docs_) {
        if (d.dockFrame && d.paneId == paneId) return d.dockFrame;
    }
    for (const Document& d : charts_) {
        if (d.dockFrame && d.paneId == paneId) return d.dockFrame;
    }
    return nullptr;
}

std::vector<QWidget*> CDocumentArea::DockedFrames() const {
    std::vector<QWidget*> frames;
    for (const Document& d : docs_) {
        if (d.dockFrame) frames.push_back(d.dockFrame);
    }
    for (const Document& d : charts_) {
        if (d.dockFrame) frames.push_back(d.dockFrame);
    }
    return frames;
}

QString CDocumentArea::CurrentTitle() const {
    const Document* d = DocumentOf(tabs_->currentWidget());
    return d != nullptr ? TitleOf(*d) : QString();
}

CDocumentArea::Document* CDocumentArea::DocumentOf(const QWidget* widget) {
    return const_cast<Document*>(std::as_const(*this).DocumentOf(widget));
}

// Accepts the view itself or whichever of its containers is at hand. The null check is needed
// because a tabbed document has a null `pane`, which would compare equal to a null widget. A
// record whose view is gone matches nothing.
const CDocumentArea::Document* CDocumentArea::DocumentOf(const QWidget* widget) const {
    if (widget == nullptr) return nullptr;
    auto holds = [widget](const Document& d) {
        return d.view &&
               (widget == d.view || widget == d.child || widget == d.pane || widget == d.dockFrame);
    };
    for (const Document& d : docs_) {
        if (holds(d)) return &d;
    }
    for (const Document& d : charts_) {
        if (holds(d)) return &d;
    }
    return nullptr;
}

// Tells the two fixed documents apart by address, so `d` must be the record inside `docs_`, not a
// copy.
DocKind CDocumentArea::KindOf(const Document& d) const {
    if (d.chart) return DocKind::Chart;
    return &d == &docs_[Slot(DocKind::Welcome)] ? DocKind::Welcome : DocKind::Messages;
}

QString CDocumentArea::TitleOf(const Document& d) {
    return d.view ? d.view->windowTitle() : QString();
}

void CDocumentArea::Open(DocKind kind) {
    // Charts have no slot of their own; they are opened by OpenTrendChart, OpenPointCheck or
    // OpenDocument.
    if (kind == DocKind::Chart) return;
    Document& d = docs_[Slot(kind)];
    // At most one view exists for each fixed slot; opening it again brings the present one
    // forward.
    if (d.view) {
        Show(d.view);
        return;
    }
    QWidget* view = kind == DocKind::Welcome ? new CWelcomeView : CreateMessageView(nullptr);
    // Set before AddTab, which reads the tab's title through `d.view`.
    d.view = view;
    connect(view, &QWidget::windowTitleChanged, this, [this] { RefreshTitles(); });
    AddTab(d, view);
}

// Works for both places a document can be: its tab is made current, or its pane is shown and
// raised. The view then gets the focus, which CloseActive and Float depend on.
void CDocumentArea::Show(const QWidget* view) {
    Document* d = DocumentOf(view);
    if (d == nullptr) return;
    if (d->child) tabs_->setCurrentWidget(d->child);
    if (d->pane) {
        d->pane->show();
        d->pane->raise();
    }
    d->view->setFocus();
}

void CDocumentArea::AddTab(Document& d, QWidget* view) {
    // `child` is stored before addTab because the first tab becomes current inside that call, and
    // the currentChanged handler then looks the document up by its child frame.
    d.child = new CChildFrame(view);
    const int index = tabs_->addTab(d.child, TitleOf(d));
    tabs_->setCurrentIndex(index);
    view->setFocus();
    UpdateTabButtons();
    RefreshTitles();
}

bool CDocumentArea::Close(DocKind kind) {
    // With no chart open there is nothing to refuse, so the answer is true; otherwise just the
    // first one closes.
    if (kind == DocKind::Chart) return FirstChart() == nullptr || Close(*FirstChart());
    return Close(docs_[Slot(kind)]);
}

bool CDocumentArea::Close(Document& d) {
    if (!d.view) return true;
    // The welcome page stays until a message view can take its place.
    if (KindOf(d) == DocKind::Welcome && !CWndInfo::IsMessageViewOpen()) return false;
    // `d` may refer to the list element erased next, so everything after that works on this copy.
    // Dropping the record before deleting widgets also means that signals raised during the
    // teardown no longer find the document.
    const Document gone = d;
    if (d.chart) {
        charts_.remove_if([&d](const Document& c) { return &c == &d; });
    } else {
        d = Document{};
    }
    gone.view->disconnect(this);
    // The view goes now, so its registration ends now; a pane may be in the
    // middle of its own event and is deleted once that is over.
    delete gone.view.data();
    if (gone.child) {
        // removeTab does not delete the page, so the child frame is deleted separately. It may
        // also raise currentChanged, whose handler runs with the record already removed.
        tabs_->removeTab(tabs_->indexOf(gone.child));
        delete gone.child.data();
    }
    if (gone.pane) {
        frame_.removeDockWidget(gone.pane);
        gone.pane->deleteLater();
        // Comes after the pane has left the frame, so that the remaining panes can take back the
        // sizes they had before it docked.
        RestorePaneSizes(gone.sizesBefore);
    }
    UpdateTabButtons();
    RefreshTitles();
    return true;
}

void CDocumentArea::CloseAll() {
    TraceScope scope("CDocumentArea::CloseAll");
    // In template order: the welcome page leaves while the message view still exists.
    Close(DocKind::Welcome);
    Close(DocKind::Messages);
    while (!charts_.empty()) Close(charts_.front());
}

// A focused document pane wins over the current tab. A docking frame that belongs to no document
// falls through to the tab.
void CDocumentArea::CloseActive() {
    Document* d = nullptr;
    if (CDockingFrameWnd* frame = FocusedDockingFrame()) d = DocumentOf(frame);
    if (d == nullptr) d = DocumentOf(tabs_->currentWidget());
    if (d == nullptr) return;
    Close(*d);
}

CDockingFrameWnd* CDocumentArea::FocusedDockingFrame() const {
    // The application's focus; while the window is not active, the widget that
    // will have it when it is.
    QWidget* w = QApplication::focusWidget();
    if (w == nullptr) w = frame_.focusWidget();
    if (w == nullptr) w = lastFocus_;
    // Climbs from the focused widget to the nearest docking frame, so focus anywhere inside a pane
    // counts. Null means that the focus is not in one.
    for (; w != nullptr; w = w->parentWidget()) {
        if (auto* frame = qobject_cast<CDockingFrameWnd*>(w)) return frame;
    }
    return nullptr;
}

void CDocumentArea::Float() {
    TraceScope scope("CDocumentArea::Float");
    if (CDockingFrameWnd* frame = FocusedDockingFrame()) {
        // Already in a pane: it floats, and stays floating.
        Document* d = DocumentOf(frame);
        if (d == nullptr || !d->pane) return;
        // Forbidding all dock areas keeps the pane floating; a further Float on it finds that
        // already done and changes nothing.
        if (d->pane->allowedAreas() != Qt::NoDockWidgetArea) {
            if (!d->pane->isFloating()) d->pane->setFloating(true);
            d->pane->setAllowedAreas(Qt::NoDockWidgetArea);
        }
        return;
    }
    auto* child = qobject_cast<CChildFrame*>(tabs_->currentWidget());
    Document* d = DocumentOf(child);
    if (d == nullptr) return;
    const QString title = TitleOf(*d);
    // Measured before the new pane joins, so that Close or Fix can later undo its effect on the
    // others.
    d->sizesBefore = DockedPaneSizes();

    // The view has to leave the child frame before that frame is deleted, because a QWidget
    // deletes its children.
    QWidget* view = child->TakeView();
    tabs_->removeTab(tabs_->indexOf(child));
    delete child;
    auto* frame = new CDockingFrameWnd(view);
    // The counter starts one below kFirstDocumentPaneId, so the first floated document gets 40001
    // and the object name "pane40001". Floating again after Fix gives a new number.
    const int32_t id = ++paneCounter_;
    auto* pane = new QDockWidget(title, &frame_);
    pane->setObjectName(QString("pane%1").arg(id));
    pane->setAccessibleName(title);
    pane->setWidget(frame);
    // Routes the pane's close event and title bar menu through eventFilter.
    pane->installEventFilter(this);
    // A pane's own close button closes the document it shows.
    pane->setFeatures(QDockWidget::DockWidgetMovable | QDockWidget::DockWidgetFloatable |
                      QDockWidget::DockWidgetClosable);

    static const Qt::DockWidgetArea kSides[] = {Qt::LeftDockWidgetArea, Qt::RightDockWidgetArea,
                                                Qt::TopDockWidgetArea, Qt::BottomDockWidgetArea};
    // One of the four sides is picked at random, so code that follows must work for any of them.
    const Qt::DockWidgetArea side = kSides[std::rand() % 4];
    const bool across = side == Qt::LeftDockWidgetArea || side == Qt::RightDockWidgetArea;
    const Qt::Orientation orientation = across ? Qt::Horizontal : Qt::Vertical;
    // The panes already on that side keep their sizes; the new one takes its own.
    QList<QDockWidget*> sidePanes;
    QList<int> sizes;
    // The new pane is already a child of the frame, but it is not visible yet, so this search
    // leaves it out and it is appended once below.
    for (QDockWidget* other : frame_.findChildren<QDockWidget*>()) {
        if (other->isVisible() && !other->isFloating() && frame_.dockWidgetArea(other) == side) {
            sidePanes << other;
            sizes << (across ? other->width() : other->height());
        }
    }
    frame_.addDockWidget(side, pane, orientation);
    pane->show();
    sidePanes << pane;
    sizes << (across ? kFloatedPaneWidth : kFloatedPaneHeight);
    // The two lists run in parallel. With one 240-wide pane on the left, the sizes are {240, 200}:
    // the old pane keeps 240 and the new one asks for 200.
    frame_.resizeDocks(sidePanes, sizes, orientation);

    d->child = nullptr;
    d->pane = pane;
    d->dockFrame = frame;
    d->paneId = id;
    view->setFocus();
    UpdateTabButtons();
    RefreshTitles();
}

void CDocumentArea::Fix() {
    TraceScope scope("CDocumentArea::Fix");
    // While the pane popup is open, `popupPane_` names the pane that was clicked, and that takes
    // precedence over the focus. A pane whose content is not a docking frame gives null and ends
    // in the early return.
    CDockingFrameWnd* frame =
        popupPane_ ? qobject_cast<CDockingFrameWnd*>(popupPane_->widget()) : FocusedDockingFrame();
    Document* d = frame != nullptr ? DocumentOf(frame) : nullptr;
    if (d == nullptr) {
        TraceLine(TRACE_INFO, "pFrame == NULL, so DockFrame");
        return;
    }
    TraceLine(TRACE_INFO, "pFrame != NULL, so UnDockFrame");
    // Taken out before the pane is scheduled for deletion, so that the view outlives its old
    // frame.
    QWidget* view = frame->TakeView();
    QDockWidget* pane = d->pane;
    const PaneSizes sizes = std::move(d->sizesBefore);
    // The pane fields are cleared before AddTab, so the refresh it triggers sees a tabbed document
    // and leaves the old pane alone.
    d->pane = nullptr;
    d->dockFrame = nullptr;
    d->paneId = 0;
    d->sizesBefore.clear();
    frame_.removeDockWidget(pane);
    pane->deleteLater();
    AddTab(*d, view);
    RestorePaneSizes(sizes);
}

// Records visible, docked panes; floating ones take no room from the document area. QPointer lets
// RestorePaneSizes notice a pane deleted in the meantime.
CDocumentArea::PaneSizes CDocumentArea::DockedPaneSizes() const {
    PaneSizes sizes;
    for (QDockWidget* pane : frame_.findChildren<QDockWidget*>()) {
        if (pane->isVisible() && !pane->isFloating()) sizes.emplace_back(pane, pane->size());
    }
    return sizes;
}

void CDocumentArea::RestorePaneSizes(const PaneSizes& sizes) {
    QList<QDockWidget*> across, down;
    QList<int> widths, heights;
    for (const auto& [pane, size] : sizes) {
        // Panes deleted, hidden or floated since the sizes were taken are skipped.
        if (!pane || !pane->isVisible() || pane->isFloating()) continue;
        // Uses the side where the pane is now, not where it was measured. One saved as 240 × 600
        // at the left and since moved to the top gets its height of 600 back, not its width.
        const Qt::DockWidgetArea area = frame_.dockWidgetArea(pane);
        if (area == Qt::LeftDockWidgetArea || area == Qt::RightDockWidgetArea) {
            across << pane;
            widths << size.width();
        } else if (area == Qt::TopDockWidgetArea || area == Qt::BottomDockWidgetArea) {
            down << pane;
            heights << size.height();
        }
    }
    if (!across.isEmpty()) frame_.resizeDocks(across, widths, Qt::Horizontal);
    if (!down.isEmpty()) frame_.resizeDocks(down, heights, Qt::Vertical);
}

void CDocumentArea::UpdateTabButtons() {
    QTabBar* bar = tabs_->tabBar();
    // The style decides on which side of a tab the close button sits, so it is asked instead of
    // assuming the right.
    const auto side = static_cast<QTabBar::ButtonPosition>(
        bar->style()->styleHint(QStyle::SH_TabBar_CloseButtonPosition, nullptr, bar));
    // The welcome page stays until a message view takes its place: no × offers to close it.
    auto closable = [this](int index) {
        const Document* d = DocumentOf(tabs_->widget(index));
        return d == nullptr || KindOf(*d) != DocKind::Welcome || CWndInfo::IsMessageViewOpen();
    };
    for (int i = 0; i < bar->count(); ++i) {
        // Just the current tab shows its close button, and not even that one while the document
        // may not close. tabButton can return null, for example when a tab has no button.
        if (QWidget* button = bar->tabButton(i, side))
            button->setVisible(i == bar->currentIndex() && closable(i));
    }
    if (auto* close = tabs_->findChild<QToolButton*>("tabclose")) {
        close->setEnabled(tabs_->count() > 0 && closable(tabs_->currentIndex()));
    }
}

void CDocumentArea::RefreshTitles() {
    auto refresh = [this](const Document& d) {
        // A floated document has no tab, giving -1; its title goes to the pane instead.
        const int index = d.child ? tabs_->indexOf(d.child) : -1;
        if (index >= 0 && tabs_->tabText(index) != TitleOf(d)) {
            tabs_->setTabText(index, TitleOf(d));
        }
        if (d.pane) d.pane->setWindowTitle(TitleOf(d));
    };
    for (const Document& d : docs_) refresh(d);
    for (const Document& d : charts_) refresh(d);
    // Emitted on each call, whether or not a text differed, because callers also use it to report
    // opening, closing and moving.
    emit changed();
}

void CDocumentArea::ShowTabBarMenu(const QPoint& pos) {
    QTabBar* bar = tabs_->tabBar();
    const int index = bar->tabAt(pos);
    if (index < 0) {
        if (tabBarPopup_ != nullptr) tabBarPopup_->exec(bar->mapToGlobal(pos));
        return;
    }
    TraceLine(TRACE_INFO, "Hit the item, and show popup tabs menu!");
    // The clicked tab is made current and focused before the popup opens, because CloseActive and
    // Float look for a focused pane first and would otherwise act on that.
    tabs_->setCurrentIndex(index);
    if (QWidget* page = tabs_->widget(index)) page->setFocus();
    bar->update();
    if (tabPopup_ != nullptr) tabPopup_->exec(bar->mapToGlobal(pos));
    bar->update();
}

void CDocumentArea::ShowPaneMenu(QDockWidget* pane, const QPoint& globalPos) {
    if (panePopup_ == nullptr) return;
    // exec() blocks until the menu closes, so `popupPane_` is set exactly while a popup command
    // can run. Fix relies on this to act on the clicked pane.
    popupPane_ = pane;
    if (pane->widget() != nullptr) pane->widget()->setFocus();
    panePopup_->exec(globalPos);
    popupPane_ = nullptr;
}

// Returning true stops the event at this filter; what is not handled goes on to the base class.
bool CDocumentArea::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::ContextMenu) {
        auto* menu = static_cast<QContextMenuEvent*>(event);
        if (watched == tabs_->tabBar()) {
            TraceScope scope("CDocumentArea::eventFilter");
            ShowTabBarMenu(menu->pos());
            return true;
        }
        // The rest of the tab row (the tab bar is only as wide as its tabs), or
        // the whole area when no window is open.
        if (watched == tabs_ &&
            (tabs_->count() == 0 || menu->pos().y() <= tabs_->tabBar()->geometry().bottom())) {
            if (tabBarPopup_ != nullptr) tabBarPopup_->exec(menu->globalPos());
            return true;
        }
        if (auto* pane = qobject_cast<QDockWidget*>(watched)) {
            // Only the pane's title bar; its contents have menus of their own.
            const QWidget* content = pane->widget();
            // If the content starts at y = 24, a click at y = 10 opens the pane popup, while one
            // at y = 100 is left to the content. A pane without content answers everywhere.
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
            if (d != nullptr) {
                event->ignore();
                // Queued so that the pane finishes its own close event before its document is torn
                // down. The record is looked up again by view, because the document may have been
                // closed by then; a null view finds nothing.
                QMetaObject::invokeMethod(
                    this,
                    [this, view = d->view] {
                        if (Document* doc = DocumentOf(view)) Close(*doc);
                    },
                    Qt::QueuedConnection);
                return true;
            }
        }
    }
    return QObject::eventFilter(watched, event);
}

CTrendView* CDocumentArea::OpenTrendChart(const std::vector<TrendPoint>& points) {
    // The number counts up for each chart opened and is not reused after one closes.
    auto* view = new CTrendView(trends_, ++chartCounter_);
    view->AddPoints(points);
    // std::list keeps references to its elements valid when others are added or removed, so `d`
    // can be passed on to AddTab.
    Document& d = charts_.emplace_back();
    d.chart = true;
    d.view = view;
    lastChart_ = view;
    AddTab(d, view);
    return view;
}

void CDocumentArea::OpenDocument(QWidget* view) {
    Document& d = charts_.emplace_back();
    // Marked as a chart so that KindOf and Close treat it as a `charts_` entry: closing erases it
    // from the list instead of resetting a slot.
    d.chart = true;
    d.view = view;
    connect(view, &QWidget::windowTitleChanged, this, [this] { RefreshTitles(); });
    AddTab(d, view);
}

void CDocumentArea::CloseDocument(const QWidget* view) {
    if (Document* d = DocumentOf(view)) Close(*d);
}

CTrendView* CDocumentArea::AddToTrendChart(const std::vector<TrendPoint>& points) {
    // The cast gives null if that view was deleted or is not a trend chart. The newest entry in
    // `charts_` is tried next, and if that is no trend chart either, a new one opens.
    auto* chart = qobject_cast<CTrendView*>(lastChart_.data());
    if (chart == nullptr && !charts_.empty())
        chart = qobject_cast<CTrendView*>(charts_.back().view);
    if (chart == nullptr) return OpenTrendChart(points);
    chart->AddPoints(points);
    lastChart_ = chart;
    Show(chart);
    return chart;
}

std::vector<CTrendView*> CDocumentArea::TrendCharts() const {
    std::vector<CTrendView*> out;
    for (const Document& d : charts_) {
        // The cast filters out the point check and other documents that share the list.
        if (auto* chart = qobject_cast<CTrendView*>(d.view.data())) out.push_back(chart);
    }
    return out;
}

// The list is in opening order, so this is the oldest entry that is not the point check; views
// added by OpenDocument count too.
CDocumentArea::Document* CDocumentArea::FirstChart() {
    for (Document& d : charts_) {
        if (!d.check) return &d;
    }
    return nullptr;
}

const CDocumentArea::Document* CDocumentArea::FirstChart() const {
    for (const Document& d : charts_) {
        if (!d.check) return &d;
    }
    return nullptr;
}

void CDocumentArea::OpenPointCheck(QWidget* view) {
    if (QWidget* open = PointCheck()) {
        Show(open);
        return;
    }
    Document& d = charts_.emplace_back();
    d.chart = true;
    // Set before AddTab, whose currentChanged signal reads the flag; otherwise this view would be
    // remembered as the last chart.
    d.check = true;
    d.view = view;
    connect(view, &QWidget::windowTitleChanged, this, [this] { RefreshTitles(); });
    AddTab(d, view);
}

// At most one record carries the flag, since OpenPointCheck is where it is set and it shows an
// existing one first.
QWidget* CDocumentArea::PointCheck() const {
    for (const Document& d : charts_) {
        if (d.check) return d.view.data();
    }
    return nullptr;
}

}  // namespace orvo::gui
