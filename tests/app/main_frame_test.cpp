// The main window: its first start, the saved layout, the view requests that
// arrive through the registry, the document popups, and float and fix.

#include "app/main_frame.h"

#include <QComboBox>
#include <QContextMenuEvent>
#include <QDockWidget>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QStatusBar>
#include <QStyle>
#include <QTabBar>
#include <QTabWidget>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>

#include "app/main_frame_fixture.h"
#include "config/protocol_catalog.h"
#include "runtime/records.h"
#include "runtime/wnd_info.h"
#include "views/file_dialog.h"
#include "views/logger_view.h"
#include "views/pane_properties.h"
#include "views/resource_ids.h"

namespace orvo::gui::testing {
namespace {

using namespace ids;

// A separator becomes "-", so a test that compares the whole list also pins where the separators
// stand.
QStringList MenuTexts(QMenu* menu) {
    QStringList texts;
    for (QAction* action : menu->actions()) {
        texts << (action->isSeparator() ? QString("-") : action->text());
    }
    return texts;
}

// Sends a right click to `target` at `pos`, answers the popup that opens with
// `choose` (its texts in, the action to trigger out, or null), and returns
// the popup's texts; empty when no popup opened.
QStringList RightClick(QWidget* target, const QPoint& pos,
                       const std::function<QAction*(QMenu*)>& choose) {
    // The timer is queued before the event is sent: a popup run modally keeps sendEvent from
    // returning, and the queued lambda can then answer it from the popup's own event loop. The
    // lambda writes to this local by reference, so it has to run before the function returns; the
    // Settle() below gives it that chance when no popup held things up.
    QStringList seen;
    QTimer::singleShot(0, [&] {
        auto* popup = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        if (popup == nullptr) return;
        seen = MenuTexts(popup);
        // The choice is made while the menu is still up, but triggered after it closes, so the
        // command runs with no popup in its way. Closing counts as picking nothing, so the command
        // has to be wired to the action itself rather than to the menu's return value.
        QAction* chosen = choose(popup);
        popup->close();
        if (chosen != nullptr) chosen->trigger();
    });
    // The event carries the point twice, in the target's own coordinates and on the screen.
    // sendEvent delivers it at once, unlike a posted event.
    QContextMenuEvent event(QContextMenuEvent::Mouse, pos, target->mapToGlobal(pos));
    QApplication::sendEvent(target, &event);
    Settle();
    return seen;
}

// A point of the tab row to the right of every tab.
QPoint EmptyTabRow(QTabWidget* documents) {
    // The bar's geometry is in the coordinates of the tab widget, so the point fits a right click
    // sent to `documents`, not to the bar. A bar 200 wide starting at 0 has right() 199, which
    // gives x = 207, just past the last tab.
    const QRect bar = documents->tabBar()->geometry();
    return QPoint(bar.right() + 8, bar.center().y());
}

TEST_F(MainFrameTest, TheTestMenuHoldsTheRunsCommandsAndTipsNameTheirKeys) {
    CMainFrame& frame = Open();
    auto* menu = frame.findChild<QMenu*>("test_menu");
    ASSERT_NE(menu, nullptr);
    EXPECT_EQ(menu->title().toStdString(), "测试(&T)");
    std::vector<std::pair<std::string, std::string>> items;
    for (QAction* a : menu->actions()) {
        if (a->isSeparator()) continue;
        // Portable text spells keys the same way on every platform and in every language, so
        // "Shift+F5" can be compared literally.
        items.emplace_back(a->text().toStdString(),
                           a->shortcut().toString(QKeySequence::PortableText).toStdString());
    }
    EXPECT_EQ(items, (std::vector<std::pair<std::string, std::string>>{{"启动测试", "F5"},
                                                                       {"停止测试", "Shift+F5"},
                                                                       {"手动总招", "Ctrl+G"},
                                                                       {"手动对时", "Ctrl+T"},
                                                                       {"遥控操作", "Ctrl+K"},
                                                                       {"遥调操作", "Ctrl+D"},
                                                                       {"其他命令", ""}}));
    // The same actions as the toolbar's buttons: greyed alike.
    EXPECT_EQ(menu->actions()[0], frame.Action(ID_START_TEST));
    // Checked on a freshly opened frame, before any test has been started.
    EXPECT_FALSE(frame.Action(ID_MANUAL_INTERROGATION)->isEnabled());

    // Tooltips name the keys, also once the operator changes them.
    EXPECT_EQ(frame.Action(ID_START_TEST)->toolTip().toStdString(), "启动测试 (F5)");
    EXPECT_EQ(frame.Action(ID_STOP_TEST)->toolTip().toStdString(), "停止测试 (Shift+F5)");
    // An action without a key shows its bare name, with no empty brackets after it.
    EXPECT_EQ(frame.Action(ID_APP_ABOUT)->toolTip().toStdString(), "关于");
    // No Settle() follows, so the tooltip has to change within setShortcut itself: F9 replaces F5
    // in the brackets, and an empty key removes the brackets altogether.
    frame.Action(ID_START_TEST)->setShortcut(QKeySequence(Qt::Key_F9));
    EXPECT_EQ(frame.Action(ID_START_TEST)->toolTip().toStdString(), "启动测试 (F9)");
    frame.Action(ID_START_TEST)->setShortcut(QKeySequence());
    EXPECT_EQ(frame.Action(ID_START_TEST)->toolTip().toStdString(), "启动测试");
}

TEST_F(MainFrameTest, FirstStartWithoutLayoutFile) {
    CMainFrame& frame = Open();
    EXPECT_FALSE(frame.LayoutRestored());

    // The type needs a name because the loop below runs over a braced list, whose element type is
    // taken from its items.
    struct PaneCase {
        int32_t id;
        const char* title;
        Qt::DockWidgetArea side;
    };
    for (const PaneCase& c : {PaneCase{ID_PANE_PROPERTIES, "参数窗口", Qt::LeftDockWidgetArea},
                              PaneCase{ID_PANE_DATA, "数据窗口", Qt::RightDockWidgetArea},
                              PaneCase{ID_PANE_OUTPUT, "输出窗口", Qt::BottomDockWidgetArea}}) {
        SCOPED_TRACE(c.title);
        QDockWidget* pane = frame.Pane(c.id);
        // Asserted rather than expected: a missing pane ends the test here instead of being
        // dereferenced in the lines below.
        ASSERT_NE(pane, nullptr);
        EXPECT_EQ(pane->windowTitle().toStdString(), c.title);
        EXPECT_EQ(frame.dockWidgetArea(pane), c.side);
        EXPECT_TRUE(pane->isVisible());
        // Pane() gives the dock and PaneWindow() the widget inside it, both under the same ID.
        EXPECT_EQ(frame.PaneWindow(c.id), pane->widget());
    }
    // Side panes are checked by width and the bottom one by height, since the other dimension of a
    // docked pane follows the size of the frame.
    EXPECT_EQ(frame.Pane(ID_PANE_PROPERTIES)->width(), 260);
    EXPECT_EQ(frame.Pane(ID_PANE_DATA)->width(), 470);
    EXPECT_EQ(frame.Pane(ID_PANE_OUTPUT)->height(), 200);

    // The welcome view, alone and current, filling its tab.
    QWidget* welcome = frame.DocumentView(DocKind::Welcome);
    ASSERT_NE(welcome, nullptr);
    EXPECT_TRUE(CWndInfo::IsRegistered(VIEW_WELCOME));
    EXPECT_EQ(frame.Documents()->count(), 1);
    EXPECT_EQ(frame.Documents()->tabText(0).toStdString(), "欢迎！");
    // The current widget is the tab's page; equal sizes mean that the view leaves no margin in it.
    EXPECT_EQ(welcome->size(), frame.Documents()->currentWidget()->size());
    EXPECT_EQ(frame.DocumentView(DocKind::Messages), nullptr);
    EXPECT_TRUE(Shows(frame.PaneWindow(ID_PANE_OUTPUT), "输出窗口已就绪。"));

    // Every protocol of the catalogue can be chosen, the first one shown.
    std::vector<std::string> names;
    // The expected names come from the catalogue itself, so a protocol added there needs no change
    // here.
    LoadProtocolNames(names);
    ASSERT_EQ(frame.ProtocolSelector()->count(), static_cast<int>(names.size()));
    EXPECT_EQ(frame.ProtocolSelector()->currentText().toStdString(), names.front());
}

// Closing the frame writes the layout and the next Open() reads it. The changes cover a moved
// pane, a key set, a key removed and a hidden bar; the output pane and the stop key stay untouched
// to show that the rest keeps its defaults.
TEST_F(MainFrameTest, LayoutSurvivesARestart) {
    {
        // The block ends the life of this reference together with its frame; the second Open()
        // below gives a new one.
        CMainFrame& frame = Open();
        frame.addDockWidget(Qt::LeftDockWidgetArea, frame.Pane(ID_PANE_DATA));
        frame.Action(ID_MANUAL_INTERROGATION)->setShortcut(QKeySequence("Ctrl+G"));
        // A removed key has to be saved as such. Were it merely left out of the file, the default
        // F5 would return on the next start.
        frame.Action(ID_START_TEST)->setShortcut(QKeySequence());
        frame.Action(ID_VIEW_STATUS_BAR)->trigger();
        CloseFrame();
    }
    ASSERT_TRUE(fs::exists(LayoutPath()));
    CMainFrame& frame = Open();
    EXPECT_TRUE(frame.LayoutRestored());
    EXPECT_EQ(frame.dockWidgetArea(frame.Pane(ID_PANE_DATA)), Qt::LeftDockWidgetArea);
    EXPECT_EQ(frame.dockWidgetArea(frame.Pane(ID_PANE_OUTPUT)), Qt::BottomDockWidgetArea);
    EXPECT_EQ(frame.Action(ID_MANUAL_INTERROGATION)->shortcut(), QKeySequence("Ctrl+G"));
    EXPECT_TRUE(frame.Action(ID_START_TEST)->shortcut().isEmpty());
    EXPECT_EQ(frame.Action(ID_STOP_TEST)->shortcut(), QKeySequence("Shift+F5"));
    // isHidden() asks about the bar's own state, so the result does not depend on whether its
    // window is on screen.
    EXPECT_TRUE(frame.statusBar()->isHidden());
}

TEST_F(MainFrameTest, UnusableLayoutFilesLeaveTheDefaults) {
    // `parses` is what LayoutRestored() must report, and that concerns the file as a whole. The
    // first three have no well-formed XML or the wrong root element. The last is well-formed under
    // the right root and so counts as restored, although none of its values can be used and the
    // defaults stay.
    const struct {
        const char* name;
        const char* content;
        bool parses;
    } kCases[] = {
        {"not xml", "this is not a layout", false},
        {"cut short", "<?xml version=\"1.0\"?><Settings><NormalLayout><Options", false},
        {"another root", "<Layout><NormalLayout/></Layout>", false},
        {"broken state",
         "<Settings><NormalLayout><Options IconSize=\"7\"/>"
         "<DockingPane State=\"@@not base64@@\" Geometry=\"AAAA\"/></NormalLayout></Settings>",
         true},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        // The temporary stream is closed at the end of the statement, so the content is in the
        // file before Open() reads it. Truncating drops whatever the previous round's frame left
        // there.
        std::ofstream(LayoutPath(), std::ios::trunc) << c.content;
        CMainFrame& frame = Open();
        EXPECT_EQ(frame.LayoutRestored(), c.parses);
        EXPECT_EQ(frame.dockWidgetArea(frame.Pane(ID_PANE_DATA)), Qt::RightDockWidgetArea);
        EXPECT_EQ(frame.dockWidgetArea(frame.Pane(ID_PANE_PROPERTIES)), Qt::LeftDockWidgetArea);
        // The last case asks for an icon size of 7, which is not taken over: the toolbar stays at
        // 24.
        EXPECT_EQ(frame.MainToolBar()->iconSize(), QSize(24, 24));
        EXPECT_NE(frame.DocumentView(DocKind::Welcome), nullptr);
        CloseFrame();
    }
}

// The frame is built by hand here because it needs a layout path of its own, in a folder that does
// not exist. A failed save must neither keep the window from closing nor show a message box, and
// the folder is not created for it.
TEST_F(MainFrameTest, AnUnwritableLayoutFileIsLostSilently) {
    MainFrameOptions options;
    options.layoutPath = (dir_ / "missing-folder" / "orvo.xml").string();
    frame_ = std::make_unique<CMainFrame>(options);
    frame_->show();
    Settle();
    EXPECT_TRUE(frame_->close());
    EXPECT_TRUE(Boxes().empty());
    EXPECT_FALSE(fs::exists(options.layoutPath));
}

TEST_F(MainFrameTest, TheWelcomePageSaysHowToBeginAndOffersNoCloseItCannotDo) {
    CMainFrame& frame = Open();
    QWidget* welcome = frame.DocumentView(DocKind::Welcome);
    ASSERT_NE(welcome, nullptr);
    EXPECT_NE(welcome->accessibleDescription().indexOf("按 F5 启动测试"), -1);
    QTabBar* bar = frame.Documents()->tabBar();
    // The style decides on which side of a tab its close button sits, so the test asks it instead
    // of assuming the right.
    const auto side = static_cast<QTabBar::ButtonPosition>(
        bar->style()->styleHint(QStyle::SH_TabBar_CloseButtonPosition, nullptr, bar));
    QWidget* button = bar->tabButton(bar->currentIndex(), side);
    // Having no button and having a hidden one are equally good. isVisibleTo() judges the button
    // relative to the bar, whatever the state of the window around them.
    EXPECT_TRUE(button == nullptr || !button->isVisibleTo(bar));
    if (auto* close = frame.Documents()->findChild<QToolButton*>("tabclose")) {
        EXPECT_FALSE(close->isEnabled());
    }
    // With a message view, its tab has a working ×.
    CWndInfo::ShowView(VIEW_MESSAGES);
    Settle();
    // Fetched again because the message tab is now the current one, and the earlier pointer
    // belonged to the welcome tab.
    button = bar->tabButton(bar->currentIndex(), side);
    ASSERT_NE(button, nullptr);
    EXPECT_TRUE(button->isVisibleTo(bar));
}

TEST_F(MainFrameTest, WelcomeViewClosesOnlyForAMessageView) {
    CMainFrame& frame = Open();
    // WM_FRAME_NOTIFY with a view type and 0 asks the main window to close that view. The request
    // is posted, so its effect can be checked only after Settle(). Here the welcome view is the
    // sole document and the request is turned down.
    CWndInfo::PostToView(VIEW_MAIN, WM_FRAME_NOTIFY, VIEW_WELCOME, 0);
    Settle();
    EXPECT_NE(frame.DocumentView(DocKind::Welcome), nullptr);

    CWndInfo::ShowView(VIEW_MESSAGES);  // show 4, then close 3
    Settle();
    QWidget* messages = frame.DocumentView(DocKind::Messages);
    ASSERT_NE(messages, nullptr);
    EXPECT_TRUE(CWndInfo::IsMessageViewOpen());
    // The welcome view leaves the registry as well as the tabs, so nothing can be posted to a view
    // that is gone.
    EXPECT_EQ(frame.DocumentView(DocKind::Welcome), nullptr);
    EXPECT_FALSE(CWndInfo::IsRegistered(VIEW_WELCOME));

    // A second request activates the same view.
    CWndInfo::ShowView(VIEW_MESSAGES);
    Settle();
    // The same pointer and a count of one show that the open view was brought forward, not
    // replaced or doubled.
    EXPECT_EQ(frame.DocumentView(DocKind::Messages), messages);
    EXPECT_EQ(frame.Documents()->count(), 1);
    EXPECT_EQ(frame.Documents()->tabText(0).toStdString(), "报文窗口");
    EXPECT_EQ(frame.windowTitle().toStdString(), "Orvo - [报文窗口]");

    // Closing the message view does not bring the welcome view back.
    EXPECT_TRUE(frame.CloseDocument(DocKind::Messages));
    Settle();
    EXPECT_FALSE(CWndInfo::IsMessageViewOpen());
    EXPECT_EQ(frame.Documents()->count(), 0);
}

// A close request for a view that is not open leaves the documents as they
// are; for one that is open, it closes it.
TEST_F(MainFrameTest, AViewCloseRequestNeverOpensAView) {
    CMainFrame& frame = Open();
    ASSERT_NE(frame.DocumentView(DocKind::Welcome), nullptr);
    // The welcome view is alone throughout this loop. A handler that toggled views instead of
    // closing them would open the message view on the first pass and raise the count to 2.
    for (int32_t type : {VIEW_MESSAGES, VIEW_TRENDS, VIEW_DATA, VIEW_NONE}) {
        SCOPED_TRACE(type);
        CWndInfo::PostToView(VIEW_MAIN, WM_FRAME_NOTIFY, type, 0);
        Settle();
        EXPECT_EQ(frame.DocumentView(DocKind::Messages), nullptr);
        EXPECT_NE(frame.DocumentView(DocKind::Welcome), nullptr);
        EXPECT_EQ(frame.Documents()->count(), 1);
    }

    // Showing the message view through the registry also closes the welcome view, which is why
    // closing the messages below leaves the document area empty.
    CWndInfo::ShowView(VIEW_MESSAGES);
    Settle();
    ASSERT_NE(frame.DocumentView(DocKind::Messages), nullptr);
    CWndInfo::PostToView(VIEW_MAIN, WM_FRAME_NOTIFY, VIEW_MESSAGES, 0);
    Settle();
    EXPECT_EQ(frame.DocumentView(DocKind::Messages), nullptr);
    EXPECT_FALSE(CWndInfo::IsMessageViewOpen());
    // Neither view is open now: closing either again opens nothing.
    for (int32_t type : {VIEW_WELCOME, VIEW_MESSAGES}) {
        CWndInfo::PostToView(VIEW_MAIN, WM_FRAME_NOTIFY, type, 0);
        Settle();
    }
    EXPECT_EQ(frame.Documents()->count(), 0);
    EXPECT_EQ(frame.DocumentView(DocKind::Welcome), nullptr);
}

// Close all follows the rule for single closes: a lone welcome view stays, leaving 1, while beside
// a message view both go, leaving 0.
TEST_F(MainFrameTest, CloseAllFromTheEmptyTabRow) {
    const struct {
        const char* name;
        bool withMessages;
        int left;
    } kCases[] = {{"welcome only", false, 1}, {"welcome and messages", true, 0}};
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        CMainFrame& frame = Open();
        // The frame's own ShowView() adds the message view beside the welcome view.
        // CWndInfo::ShowView() would close the welcome view too, and the second case would no
        // longer have two documents to close.
        if (c.withMessages) frame.ShowView(VIEW_MESSAGES);
        // value(0) yields null for an empty menu, which RightClick takes as no choice; the
        // comparison of texts then reports the failure.
        const QStringList popup = RightClick(frame.Documents(), EmptyTabRow(frame.Documents()),
                                             [](QMenu* menu) { return menu->actions().value(0); });
        EXPECT_EQ(popup, QStringList({"关闭全部窗口"}));
        EXPECT_EQ(frame.Documents()->count(), c.left);
        EXPECT_EQ(CWndInfo::IsRegistered(VIEW_WELCOME), c.left == 1);
        CloseFrame();
    }
}

TEST_F(MainFrameTest, TabPopupFloatsAndClosesTheTabClicked) {
    CMainFrame& frame = Open();
    // Called on the frame rather than through the registry, so that both tabs stay open and the
    // popup has to act on the clicked one.
    frame.ShowView(VIEW_MESSAGES);
    QTabBar* bar = frame.Documents()->tabBar();
    ASSERT_EQ(bar->count(), 2);
    // Right click on the welcome tab: it becomes current and is the one closed.
    const QStringList popup =
        RightClick(bar, bar->tabRect(0).center(), [](QMenu* menu) { return menu->actions()[1]; });
    EXPECT_EQ(popup, QStringList({"浮动窗口", "关闭"}));
    EXPECT_EQ(frame.DocumentView(DocKind::Welcome), nullptr);
    ASSERT_NE(frame.DocumentView(DocKind::Messages), nullptr);

    // The welcome tab is gone, so index 0 is now the message tab.
    RightClick(bar, bar->tabRect(0).center(), [](QMenu* menu) { return menu->actions()[0]; });
    // A pane ID of 0 means that the document sits in a tab; another value names the dock that
    // holds it.
    EXPECT_NE(frame.DocumentPaneId(DocKind::Messages), 0);
    EXPECT_EQ(frame.Documents()->count(), 0);
}

// Takes one view through its whole cycle: from tab to docked pane, from there to a floating
// window, and back to a tab. The widget is the same one throughout, which the pointer comparisons
// and the frame lines sent on the way confirm.
TEST_F(MainFrameTest, FloatFloatAgainAndFix) {
    CMainFrame& frame = Open();
    frame.activateWindow();
    CWndInfo::ShowView(VIEW_MESSAGES);
    Settle();
    QWidget* view = frame.DocumentView(DocKind::Messages);
    ASSERT_NE(view, nullptr);
    // Measures the three fixed panes. The first call comes once the message view is open, so a
    // later difference can come only from floating and fixing it.
    auto paneSizes = [&] {
        std::vector<std::pair<int, int>> sizes;
        for (int32_t id : {ID_PANE_PROPERTIES, ID_PANE_DATA, ID_PANE_OUTPUT}) {
            sizes.emplace_back(frame.Pane(id)->width(), frame.Pane(id)->height());
        }
        return sizes;
    };
    const auto before = paneSizes();

    frame.Action(ID_FLOAT_WINDOW)->trigger();
    Settle();
    const int32_t first = frame.DocumentPaneId(DocKind::Messages);
    EXPECT_GE(first, CMainFrame::kFirstDocumentPaneId);
    QDockWidget* pane = frame.Pane(first);
    ASSERT_NE(pane, nullptr);
    EXPECT_EQ(pane->windowTitle().toStdString(), "报文窗口");
    EXPECT_NE(frame.dockWidgetArea(pane), Qt::NoDockWidgetArea);
    // The first Float takes the view out of the tabs but docks it; it takes a second one to detach
    // the pane from the frame.
    EXPECT_FALSE(pane->isFloating());
    EXPECT_EQ(frame.DocumentView(DocKind::Messages), view);
    EXPECT_EQ(frame.Documents()->count(), 0);
    // Still the registered message view: frame lines keep arriving.
    CWndInfo::PostFrameText("68 04 43 00 00 00", COLOR_BLUE);
    Settle();
    EXPECT_TRUE(Shows(view, "68 04 43 00 00 00"));

    // With no tab left, Float finds its document by the focus, so the focus has to be in the
    // docked view before the command is given.
    view->setFocus();
    frame.Action(ID_FLOAT_WINDOW)->trigger();
    Settle();
    EXPECT_TRUE(pane->isFloating());
    // With no area allowed, the floating window cannot be dragged back into a dock; Fix is the way
    // back that is tried next.
    EXPECT_EQ(pane->allowedAreas(), Qt::NoDockWidgetArea);

    view->setFocus();
    frame.Action(ID_FIX_WINDOW)->trigger();
    Settle();
    EXPECT_EQ(frame.DocumentPaneId(DocKind::Messages), 0);
    // The pane made for the document does not outlive the fix. `pane` must not be used from here
    // on.
    EXPECT_EQ(frame.Pane(first), nullptr);
    EXPECT_EQ(frame.PaneWindow(first), nullptr);
    ASSERT_EQ(frame.Documents()->count(), 1);
    EXPECT_EQ(frame.DocumentView(DocKind::Messages), view);
    EXPECT_EQ(paneSizes(), before) << "the document area gets its space back";
    CWndInfo::PostFrameText("68 04 0B 00 00 00", COLOR_RED);
    Settle();
    EXPECT_TRUE(Shows(view, "68 04 0B 00 00 00"));

    // Each pane made this way has an ID of its own.
    frame.Documents()->setCurrentIndex(0);
    // The new ID is greater than the first, although that one is free again: IDs are not reused,
    // so an old one cannot come to mean another pane.
    frame.Action(ID_FLOAT_WINDOW)->trigger();
    Settle();
    EXPECT_GT(frame.DocumentPaneId(DocKind::Messages), first);
}

TEST_F(MainFrameTest, FixWithoutADockedDocumentAndThePanePopup) {
    CMainFrame& frame = Open();
    frame.activateWindow();
    CWndInfo::ShowView(VIEW_MESSAGES);
    Settle();
    // Fix looks for a docked document that has the focus. The output pane is not a document, so
    // the command changes nothing and the tab stays.
    frame.PaneWindow(ID_PANE_OUTPUT)->setFocus();
    frame.Action(ID_FIX_WINDOW)->trigger();  // nothing docked has the focus
    Settle();
    EXPECT_EQ(frame.Documents()->count(), 1);

    // Float differs from Fix here: with no docked document focused it takes the current tab, even
    // though the focus is still in the output pane.
    frame.Action(ID_FLOAT_WINDOW)->trigger();
    Settle();
    QDockWidget* pane = frame.Pane(frame.DocumentPaneId(DocKind::Messages));
    ASSERT_NE(pane, nullptr);
    // Float with neither a docked document focused nor a tab open: nothing moves.
    frame.PaneWindow(ID_PANE_OUTPUT)->setFocus();
    frame.Action(ID_FLOAT_WINDOW)->trigger();
    Settle();
    EXPECT_FALSE(pane->isFloating());
    // The view's parent is still the content widget of its pane, so it has not been moved
    // elsewhere either.
    EXPECT_EQ(frame.DocumentView(DocKind::Messages)->parentWidget(),
              frame.PaneWindow(frame.DocumentPaneId(DocKind::Messages)));
    // The pane's title bar offers "固定窗口", which brings the view back as a tab.
    frame.PaneWindow(ID_PANE_OUTPUT)->setFocus();
    // The point lies halfway across and 4 pixels below the top edge, within the title bar. As the
    // focus is in the output pane, the command has to act on the pane clicked, not on the focused
    // one.
    const QStringList popup = RightClick(pane, QPoint(pane->width() / 2, 4),
                                         [](QMenu* menu) { return menu->actions().value(0); });
    EXPECT_EQ(popup, QStringList({"固定窗口"}));
    EXPECT_EQ(frame.DocumentPaneId(DocKind::Messages), 0);
    EXPECT_EQ(frame.Documents()->count(), 1);
}

TEST_F(MainFrameTest, F6WalksThePanesAndTheDocument) {
    CMainFrame& frame = Open();
    // Qt reports a focus widget only while the application has an active window, and where()
    // depends on it.
    QApplication::setActiveWindow(&frame);
    Settle();
    // Names the region that holds the focus. The focus may be on the region's own widget or on a
    // child deep inside it, so both are tested. The welcome view stays open, so there is a current
    // page to look at.
    auto where = [&]() -> std::string {
        const QWidget* focus = QApplication::focusWidget();
        for (auto [id, name] : {std::pair{ID_PANE_PROPERTIES, "properties"},
                                {ID_PANE_DATA, "data"},
                                {ID_PANE_OUTPUT, "output"}}) {
            const QWidget* pane = frame.PaneWindow(id);
            if (focus == pane || pane->isAncestorOf(focus)) return name;
        }
        const QWidget* page = frame.Documents()->currentWidget();
        if (focus == page || page->isAncestorOf(focus)) return "document";
        return "elsewhere";
    };
    frame.PaneWindow(ID_PANE_PROPERTIES)->setFocus();
    std::vector<std::string> forward, back;
    // Four steps are one full round: from properties over document, data and output back to
    // properties. The two steps back therefore start at properties, and the first one wraps round
    // to output.
    for (int i = 0; i < 4; ++i) {
        frame.FocusNextPane(1);
        forward.push_back(where());
    }
    for (int i = 0; i < 2; ++i) {
        frame.FocusNextPane(-1);
        back.push_back(where());
    }
    EXPECT_EQ(forward, (std::vector<std::string>{"document", "data", "output", "properties"}));
    EXPECT_EQ(back, (std::vector<std::string>{"output", "data"}));
}

TEST_F(MainFrameTest, FindAndSaveKeysReachTheMessageView) {
    CMainFrame& frame = Open();
    EXPECT_FALSE(frame.Action(ID_MSG_FIND)->isEnabled());  // no message view yet
    CWndInfo::ShowView(VIEW_MESSAGES);
    CWndInfo::PostFrameText("68 04 07 00 00 00", COLOR_BLUE);
    Settle();
    auto* view = qobject_cast<CLoggerView*>(frame.DocumentView(DocKind::Messages));
    ASSERT_NE(view, nullptr);
    for (auto [id, keys] : {std::pair{ID_MSG_FIND, "Ctrl+F"}, {ID_MSG_SAVE, "Ctrl+S"}}) {
        // The keys belong to the frame alone, so they are never ambiguous.
        EXPECT_EQ(frame.Action(id)->shortcut(), QKeySequence(keys));
        EXPECT_TRUE(view->Action(id)->shortcut().isEmpty());
    }
    // Find with nothing selected: the view's own answer, its find field.
    QApplication::setActiveWindow(&frame);
    // The focus starts outside the message view, so finding it in the view's field afterwards
    // proves that the frame passed the command on.
    frame.PaneWindow(ID_PANE_DATA)->setFocus();
    frame.Action(ID_MSG_FIND)->trigger();
    EXPECT_TRUE(Boxes().empty());
    EXPECT_EQ(QApplication::focusWidget(), static_cast<QWidget*>(view->FindField()));
}

TEST_F(MainFrameTest, FindAndSaveKeysLeaveTheParameterPaneAlone) {
    CMainFrame& frame = Open();
    QApplication::setActiveWindow(&frame);
    CWndInfo::ShowView(VIEW_MESSAGES);
    CWndInfo::PostFrameText("68 04 07 00 00 00", COLOR_BLUE);
    Settle();
    int asked = 0;
    // The presenter is held outside the frame, and this one writes to the local counter by
    // reference. The previous one is kept so that it can be put back at the end.
    const FileDialogPresenter previous =
        SetFileDialogPresenter([&](QWidget*, const FileDialogRequest&) {
            ++asked;
            return QString();  // the operator cancels
        });
    auto* view = qobject_cast<CLoggerView*>(frame.DocumentView(DocKind::Messages));
    ASSERT_NE(view, nullptr);
    // What the two keys must do with the focus in each pane. The parameter pane keeps both from
    // the log: no file dialog, no move to the find field.
    const struct {
        int32_t pane;
        int fileDialogs;  // Ctrl+S asks for the log's file name
        bool findField;   // Ctrl+F with nothing selected goes to the view's find field
    } cases[] = {
        {ID_PANE_PROPERTIES, 0, false},  // its own Ctrl+S, no searching the log from there
        {ID_PANE_DATA, 1, true},         // no meaning of its own: the message view acts
        {ID_PANE_OUTPUT, 1, true},
    };
    for (const auto& c : cases) {
        asked = 0;
        frame.PaneWindow(c.pane)->setFocus();
        Settle();
        const QWidget* focus = QApplication::focusWidget();
        // Makes sure that the focus really went to the pane; otherwise the results below would
        // belong to some other one.
        ASSERT_TRUE(focus == frame.PaneWindow(c.pane) ||
                    frame.PaneWindow(c.pane)->isAncestorOf(focus))
            << c.pane;
        // Save goes first: where Find acts, it moves the focus into the message view, and Save
        // would no longer be given from the pane under test. The next round sets the focus anew.
        frame.Action(ID_MSG_SAVE)->trigger();
        frame.Action(ID_MSG_FIND)->trigger();
        EXPECT_EQ(asked, c.fileDialogs) << c.pane;
        EXPECT_EQ(QApplication::focusWidget() == static_cast<QWidget*>(view->FindField()),
                  c.findField)
            << c.pane;
        EXPECT_TRUE(Boxes().empty()) << c.pane;
    }
    SetFileDialogPresenter(previous);
}

TEST_F(MainFrameTest, PingTakesTheShownDeviceAddress) {
    // Written before Open() so that the frame starts with these parameters. The command stays
    // enabled with an empty address and answers with a message box, and no ping console is opened.
    WriteParams(R"({"iec104_master": {"remote_addr": "", "remote_port": 2404}})");
    CMainFrame& frame = Open();
    ASSERT_TRUE(frame.Action(ID_PING_TEST)->isEnabled());
    frame.Action(ID_PING_TEST)->trigger();
    ASSERT_EQ(Boxes().size(), 1u);
    EXPECT_EQ(Boxes()[0].text, "终端ip地址为空！");
    EXPECT_TRUE(frame.PingConsoles().empty());
}

// The pane shows an address its save refused: Ping refuses it too, rather
// than pinging the address saved before.
TEST_F(MainFrameTest, PingRefusesAnInvalidShownAddressInsteadOfTheSavedOne) {
    WriteParams(R"({"iec104_master": {"remote_addr": "127.0.0.1", "remote_port": 2404}})");
    CMainFrame& frame = Open();
    auto* pane = dynamic_cast<CPaneProperties*>(frame.PaneWindow(ID_PANE_PROPERTIES));
    ASSERT_NE(pane, nullptr);
    CPropertyModel& model = pane->Model();
    // The row is found by its kind, so its position in the model may change. The bound is tested
    // before the row is read, and a model without such a row ends in the assertion below.
    size_t row = 0;
    while (row < model.Rows().size() && model.Rows()[row].kind != KIND_STRING_IP) ++row;
    ASSERT_LT(row, model.Rows().size());
    // EditText() returns true although the save refuses the value: 300 exceeds the 255 that one
    // part of an IPv4 address can hold. The row keeps the typed text, so what is shown now differs
    // from the saved 127.0.0.1.
    ASSERT_TRUE(model.EditText(row, "127.0.0.300"));  // refused by the save
    EXPECT_EQ(model.Rows()[row].text, "127.0.0.300");
    frame.Action(ID_PING_TEST)->trigger();
    ASSERT_EQ(Boxes().size(), 1u);
    // An invalid address gets the same message as an empty one.
    EXPECT_EQ(Boxes()[0].text, "终端ip地址为空！");
    EXPECT_TRUE(frame.PingConsoles().empty());
}

}  // namespace
}  // namespace orvo::gui::testing
