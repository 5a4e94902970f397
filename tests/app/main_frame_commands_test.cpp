// The frame's commands by behaviour: what each one does when its action
// triggers, that its keys reach it, and that the run's commands follow the
// run, the link and the protocol shown as they change, with no timer between.

#include <QComboBox>
#include <QDockWidget>
#include <QLabel>
#include <QLineEdit>
#include <QStatusBar>
#include <QTabWidget>
#include <QTest>
#include <QTimer>
#include <QToolBar>

#include "app/main_frame.h"
#include "app/main_frame_fixture.h"
#include "runtime/records.h"
#include "runtime/wnd_info.h"
#include "views/file_dialog.h"
#include "views/logger_view.h"
#include "views/resource_ids.h"

namespace orvo::gui::testing {
namespace {

using namespace ids;

// The class of the modal dialog the action opens (closed at once); empty when none.
std::string ModalOpenedBy(QAction* action) {
    std::string opened;
    // Queued before the trigger, since a modal dialog keeps trigger() from returning: the timer
    // fires in the dialog's own event loop, notes the class and closes it, which lets the trigger
    // return.
    QTimer::singleShot(0, [&] {
        if (QWidget* modal = QApplication::activeModalWidget()) {
            opened = modal->metaObject()->className();
            modal->close();
        }
    });
    action->trigger();
    // When no dialog opened, the timer is still waiting and holds a reference to the local string;
    // it has to fire before this function returns.
    Settle();
    return opened;
}

// Each table entry gets a frame of its own, and its check must fail before the trigger and hold
// after it, so a state that was there anyway cannot pass. Commands that open a modal dialog come
// after the table, because their trigger returns only once something closes the dialog.
TEST_F(MainFrameTest, EachCommandDoesItsJob) {
    struct Case {
        int32_t id;
        const char* does;
        std::function<void(CMainFrame&)> before;  // may be empty
        std::function<bool(CMainFrame&)> done;
    };
    auto paneShown = [](int32_t pane) {
        return Case{pane, "shows its pane",
                    [pane](CMainFrame& f) {
                        // Hidden first, because a pane already visible would prove nothing about
                        // the command.
                        f.Pane(pane)->hide();
                        Settle();
                    },
                    [pane](CMainFrame& f) { return f.Pane(pane)->isVisible(); }};
    };
    std::vector<FileDialogRequest> fileDialogs;
    const std::vector<Case> cases = {
        paneShown(ID_PANE_PROPERTIES),
        paneShown(ID_PANE_DATA),
        paneShown(ID_PANE_OUTPUT),
        paneShown(ID_PANE_STATS),
        {ID_VIEW_TOOLBAR,
         "hides the toolbar",
         {},
         [](CMainFrame& f) { return f.MainToolBar()->isHidden(); }},
        {ID_VIEW_STATUS_BAR,
         "hides the status bar",
         {},
         [](CMainFrame& f) { return f.statusBar()->isHidden(); }},
        {ID_CHECK_UPDATE,
         "runs the update check",
         {},
         [this](CMainFrame&) { return !Boxes().empty() && Boxes().back().title == "检查更新"; }},
        {ID_FILE_OPEN_CAPTURE,
         "asks for a capture file",
         {},
         [&](CMainFrame&) {
             // The size is compared first, so the element is read only when it exists; a second
             // request would fail the case too.
             return fileDialogs.size() == 1 && !fileDialogs[0].save &&
                    std::string(fileDialogs[0].filter).find("*.pcap") != std::string::npos;
         }},
        {ID_FILE_CLOSE, "closes the current document",
         [](CMainFrame& f) { f.ShowView(VIEW_MESSAGES); },
         [](CMainFrame& f) { return f.DocumentView(DocKind::Messages) == nullptr; }},
        {ID_CLOSE_ALL_WINDOWS, "closes every document",
         [](CMainFrame& f) { f.ShowView(VIEW_MESSAGES); },
         [](CMainFrame& f) { return f.Documents()->count() == 0; }},
        {ID_FLOAT_WINDOW, "moves the current document into a pane",
         [](CMainFrame& f) { f.ShowView(VIEW_MESSAGES); },
         [](CMainFrame& f) { return f.DocumentPaneId(DocKind::Messages) != 0; }},
        {ID_APP_EXIT, "closes the window", {}, [](CMainFrame& f) { return !f.isVisible(); }},
    };
    // Takes the place of the real file dialog, which would wait for an operator; the former
    // presenter is kept so that it can be put back after the loop.
    const FileDialogPresenter previous =
        SetFileDialogPresenter([&](QWidget*, const FileDialogRequest& r) {
            fileDialogs.push_back(r);
            return QString();  // the operator cancels
        });
    for (const Case& c : cases) {
        SCOPED_TRACE(c.does);
        CMainFrame& frame = Open();
        // Emptied for each case, so that requests from earlier cases do not count.
        fileDialogs.clear();
        if (c.before) c.before(frame);
        ASSERT_FALSE(c.done(frame)) << "already done before the command";
        frame.Action(c.id)->trigger();
        Settle();
        EXPECT_TRUE(c.done(frame));
        CloseFrame();
    }
    SetFileDialogPresenter(previous);

    // className() gives the name with its namespaces, so the expected strings carry them in full.
    for (auto [id, className] : {std::pair{ID_TOOL_SETTINGS, "orvo::gui::CDlgSettings"},
                                 {ID_APP_ABOUT, "orvo::gui::CAboutDlg"},
                                 {ID_CUSTOMIZE, "orvo::gui::CCustomizeDlg"}}) {
        SCOPED_TRACE(className);
        CMainFrame& frame = Open();
        EXPECT_EQ(ModalOpenedBy(frame.Action(id)), className);
        CloseFrame();
    }
}

// The protocol shown decides whether Ping is offered; the frame is told when
// the parameter pane has switched, it does not look again on its own.
TEST_F(MainFrameTest, PingFollowsTheProtocolShown) {
    CMainFrame& frame = Open();
    ASSERT_GE(frame.ProtocolSelector()->count(), 2);
    // Index 0 comes between two others, so Ping has to be off, on and off again; a state that
    // never changed would fail a step.
    for (auto [index, ping] : {std::pair{1, false}, {0, true}, {2, false}}) {
        SCOPED_TRACE(index);
        frame.ProtocolSelector()->setCurrentIndex(index);
        EXPECT_TRUE(WaitUntil([&] { return frame.Action(ID_PING_TEST)->isEnabled() == ping; }));
        EXPECT_TRUE(frame.Action(ID_START_TEST)->isEnabled());
    }
}

// Runs a simulated station with its address already in the parameter file, so that F5 can start a
// real run once the test opens its frame.
class MainFrameKeysTest : public StationFrameTest {
protected:
    void SetUp() override {
        StationFrameTest::SetUp();
        sim::Iec104OutstationConfig config;
        config.points = sim::DefaultPointSet(2);
        StartStation(config);
    }
};

TEST_F(MainFrameKeysTest, TheKeysReachTheirCommandsFromAnywhereInTheWindow) {
    CMainFrame& frame = Open();
    // Keyboard focus and window shortcuts depend on an active window, so it is set before the
    // first key.
    QApplication::setActiveWindow(&frame);
    Settle();
    int fileDialogs = 0;
    const FileDialogPresenter previous =
        SetFileDialogPresenter([&](QWidget*, const FileDialogRequest&) {
            ++fileDialogs;
            return QString();  // the operator cancels
        });
    const struct {
        const char* keys;
        Qt::Key key;
        Qt::KeyboardModifiers modifiers;
        bool running;
        // A running total, not a count per step: Ctrl+S raises it to 1 and the later steps still
        // expect 1.
        int fileDialogs;
        bool findField;  // the keyboard is in the message view's find field
    } kSteps[] = {
        {"F5 starts", Qt::Key_F5, Qt::NoModifier, true, 0, false},
        {"F5 again changes nothing", Qt::Key_F5, Qt::NoModifier, true, 0, false},
        // The message view's find, with nothing selected: its find field.
        {"Ctrl+F finds in the message view", Qt::Key_F, Qt::ControlModifier, true, 0, true},
        {"Ctrl+S saves the message view", Qt::Key_S, Qt::ControlModifier, true, 1, false},
        {"Shift+F5 stops", Qt::Key_F5, Qt::ShiftModifier, false, 1, false},
        {"Shift+F5 again changes nothing", Qt::Key_F5, Qt::ShiftModifier, false, 1, false},
        {"F5 starts a new run", Qt::Key_F5, Qt::NoModifier, true, 1, false},
    };
    for (const auto& step : kSteps) {
        SCOPED_TRACE(step.keys);
        // Focus goes back to the data pane before each key, so the key is pressed outside the
        // message view, and focus left in the find field by Ctrl+F does not carry over to the next
        // step.
        frame.PaneWindow(ID_PANE_DATA)->setFocus();
        // Sent to the window rather than to a widget, so the key takes Qt's usual path through the
        // shortcuts.
        QTest::keyClick(frame.windowHandle(), step.key, step.modifiers);
        // A stop ends when the master's thread has; the window goes on meanwhile.
        EXPECT_TRUE(WaitUntil([&] { return !frame.TestControl().IsStopping(); }));
        EXPECT_EQ(frame.TestControl().IsRunning(), step.running);
        EXPECT_EQ(frame.Action(ID_STOP_TEST)->isEnabled(), step.running);
        // Start and Stop are opposites only once stopping is over, hence the wait above.
        EXPECT_EQ(frame.Action(ID_START_TEST)->isEnabled(), !step.running);
        EXPECT_EQ(fileDialogs, step.fileDialogs);
        EXPECT_TRUE(Boxes().empty());
        auto* view = qobject_cast<CLoggerView*>(frame.DocumentView(DocKind::Messages));
        const QWidget* field = view != nullptr ? view->FindField() : nullptr;
        // Compared in both directions: Ctrl+F must put the focus in the field, and the other keys
        // must not.
        EXPECT_EQ(QApplication::focusWidget() == field, step.findField);
    }
    SetFileDialogPresenter(previous);
}

}  // namespace
}  // namespace orvo::gui::testing
