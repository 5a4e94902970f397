// The operator's command dialogs and the tool settings dialog, offscreen:
// remote control and setpoint against a recording master (countdowns driven
// through the timer handler, never real seconds), then end to end against
// the 104 master and the in-process outstation.

#include <gtest/gtest.h>

#include <QAbstractItemView>
#include <QAbstractSpinBox>
#include <QAccessible>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <memory>

#include "config/config_fixture.h"
#include "config/tool_settings.h"
#include "dialogs/dialog_common.h"
#include "dialogs/dialog_test_support.h"
#include "dialogs/dlg_other_command.h"
#include "dialogs/dlg_settings.h"
#include "dialogs/dlg_yk.h"
#include "dialogs/dlg_yt.h"
#include "iec104/master_fixture.h"
#include "support/gui_test_env.h"
#include "views/file_dialog.h"
#include "views/resource_ids.h"

namespace orvo::gui {
namespace {

using testing::MessageBoxRecorder;
using testing::RecordedBox;
using testing::RecordingMaster;
using testing::RESULT_CANCEL_CONFIRMED;
using testing::RESULT_EXECUTE_CONFIRMED;
using testing::RESULT_REFUSED;
using testing::RESULT_TERMINATED;
using Call = RecordingMaster::Call;
using platform::MessageBoxIcon;

// The expected texts are Chinese literals in UTF-8, so they are converted explicitly.
QString Q(const char* s) {
    return QString::fromUtf8(s);
}

// Finds a child by its object name and reports a missing one by that name. It cannot use ASSERT
// since it returns a value, so after a failure the caller receives null.
template <class T>
T* Child(QWidget& dialog, const char* name) {
    T* child = dialog.findChild<T*>(name);
    EXPECT_NE(child, nullptr) << name;
    return child;
}

// Sends a full key stroke straight to the target, whether or not it has the focus. Both halves are
// needed: a push button takes Space on the press but clicks on the release. The final
// processEvents delivers what the stroke caused to be posted.
void Key(QWidget* target, int key) {
    QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier);
    QCoreApplication::sendEvent(target, &press);
    QKeyEvent release(QEvent::KeyRelease, key, Qt::NoModifier);
    QCoreApplication::sendEvent(target, &release);
    QCoreApplication::processEvents();
}

// The widgets Tab visits, from the first one on.
std::vector<std::string> TabOrder(QWidget& dialog, QWidget* first) {
    // Follows Qt's focus chain, a ring through the widgets of the window, until it is back at the
    // first one. No key is pressed, so a widget that is disabled at the moment is listed as well.
    std::vector<std::string> order;
    QWidget* w = first;
    do {
        // The chain also holds labels, containers and the dialog itself. Tab stops only where the
        // policy has the TabFocus bit, and a widget without an object name could not be told apart
        // in the expected list.
        if ((w->focusPolicy() & Qt::TabFocus) && !w->objectName().isEmpty() && w != &dialog)
            order.push_back(w->objectName().toStdString());
        // The loop tests after stepping, because it starts on the widget it ends at. The limit of
        // 50 names stops a chain that does not lead back to the first widget.
        w = w->nextInFocusChain();
    } while (w != first && order.size() < 50);
    return order;
}

// ---- what the fields give ----

TEST(CommandInputTest, TimeoutFieldFallsBackToTenSeconds) {
    // A positive whole number is taken, with a leading blank tolerated (" 7" gives 7). Zero, a
    // negative number, text, nothing and a number too large for an int all give 10.
    const std::pair<const char*, int> cases[] = {
        {"3", 3},  {"25", 25}, {"0", 10},           {"", 10},
        {"x", 10}, {"-5", 10}, {"99999999999", 10}, {" 7", 7},
    };
    for (const auto& [text, seconds] : cases) EXPECT_EQ(CountdownLimit(text), seconds) << text;
}

// Covers the conversion both command dialogs depend on: strict decimal text plus the base of the
// command's address range.
TEST(CommandInputTest, AddressIsAPointNumberPlusBaseWithinRange) {
    int32_t address = 0;
    ASSERT_TRUE(CommandAddress("5", 24577, address));
    // 5 + 24577 = 24582.
    EXPECT_EQ(address, 24582);
    // The text is a valid point number, but its sum with the base exceeds 32 bits. The result is
    // held at the largest int32_t instead of wrapping to a negative address.
    ASSERT_TRUE(CommandAddress("2147483647", 24577, address));
    EXPECT_EQ(address, std::numeric_limits<int32_t>::max());
    // Texts a lenient parser would accept are refused here: an exponent, a full-width digit, a hex
    // prefix, a leading zero, a sign, blanks on either side. 2147483648 is one more than the
    // largest point number.
    for (const char* text :
         {"", "1e3", "５", "0x10", "05", "+5", "-1", " 5", "5 ", "5a", "2147483648"}) {
        EXPECT_FALSE(CommandAddress(text, 24577, address)) << text;
    }
}

// ---- remote control ----

class DlgYKTest : public ::testing::Test {
protected:
    // Also called by Reopen, so it must work on a fixture already used. The base is set before the
    // dialog is built, and with it point 5 is address 24582 throughout these tests.
    void SetUp() override {
        master.YkBase = 24577;
        dlg = std::make_unique<CDlgYK>(master);
        dlg->show();
        QCoreApplication::processEvents();
    }

    // Looks the label up on each call, so it stays right after Reopen has replaced the dialog.
    QString Text(const char* name) { return Child<QLabel>(*dlg, name)->text(); }
    QPushButton* Button(const char* name) { return Child<QPushButton>(*dlg, name); }

    // Fills the fields and presses select, no more. The recording master then stays in
    // CONTROL_SELECT_SENT: a test that wants a confirmation has to set the state and post the
    // event itself.
    void Select(const char* point, bool on = false, const char* timeout = "10") {
        Child<QLineEdit>(*dlg, "point")->setText(Q(point));
        Child<QRadioButton>(*dlg, on ? "on" : "off")->setChecked(true);
        Child<QLineEdit>(*dlg, "timeout")->setText(Q(timeout));
        Button("select")->click();
    }

    // A result as the masters report it: the event to whoever follows the commands.
    void Result(intptr_t wParam, intptr_t lParam) {
        // Posting the event does not touch the recorder's control state. Tests in which the dialog
        // or the recorder looks at that state set it first, in the order a real master follows.
        // The event arrives when the loop runs, which the next line sees to.
        CWndInfo::PostCommandEvent(testing::ControlResultEvent(wParam, lParam));
        QCoreApplication::processEvents();
    }

    // A fresh dialog on a fresh master, for each case of a table.
    void Reopen() {
        // The old dialog goes before the records are cleared, so nothing it does while closing is
        // counted for the next case. The settings in config are left alone on purpose: several
        // tests check what one dialog leaves for the next.
        dlg.reset();
        master.calls.clear();
        // The recorder logs "select busy" instead of "select" unless it is idle, so a state left
        // by the last case would spoil the next.
        master.SetControlState(CONTROL_IDLE);
        boxes.boxes.clear();
        SetUp();
    }

    // Select may start; the status line says `status` (how the last command ended).
    void ExpectReady(const std::string& status = "就绪") {
        // Compared as std::string so that a failure prints readable text.
        EXPECT_EQ(Text("status").toStdString(), status);
        EXPECT_TRUE(Button("select")->isEnabled());
        EXPECT_FALSE(Button("execute")->isEnabled());
    }

    test::TempConfig config;  // the choices the dialog remembers
    RecordingMaster master;
    MessageBoxRecorder boxes;
    // Declared last and so destroyed first: the dialog works with the master and must be gone
    // before the master, the box recorder and the settings.
    std::unique_ptr<CDlgYK> dlg;
};

// The state every other test of this group starts from: off chosen, ten seconds, no countdown, and
// the dialog registered for command events as soon as it is open.
TEST_F(DlgYKTest, OpensReadyWithItsWindowGivenToTheMaster) {
    EXPECT_EQ(dlg->windowTitle(), Q("遥控"));
    EXPECT_TRUE(CWndInfo::IsRegistered(VIEW_COMMANDS));
    EXPECT_TRUE(Child<QRadioButton>(*dlg, "off")->isChecked());
    EXPECT_EQ(Child<QLineEdit>(*dlg, "timeout")->text(), Q("10"));
    EXPECT_TRUE(Text("countdown").isEmpty());
    ExpectReady();
}

// Drives the countdown by calling OnTimerTick, one call standing for one second, and checks both
// sides of the limit: nothing happens up to the last second, everything at it.
TEST_F(DlgYKTest, SelectCountsDownToItsTimeoutAndReturnsToReady) {
    struct Case {
        const char* point;
        bool on;
        const char* timeout;
        Call call;
        int seconds;
    };
    // Expected addresses are 24577 plus the point, the value is 0 for off and 1 for on. The
    // time-outs "0", "" and "x" are not usable and count as ten seconds.
    const Case cases[] = {
        {"5", false, "10", {"select", 24582, 0}, 10}, {"5", true, "3", {"select", 24582, 1}, 3},
        {"0", false, "0", {"select", 24577, 0}, 10},  {"7", false, "", {"select", 24584, 0}, 10},
        {"7", false, "x", {"select", 24584, 0}, 10},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.point) + " / " + c.timeout);
        Reopen();

        Select(c.point, c.on, c.timeout);
        EXPECT_EQ(master.calls, std::vector<Call>{c.call});
        // The label counts the seconds gone by, upwards from 0, unlike the status line of a held
        // select, which counts down.
        EXPECT_EQ(Text("countdown"), Q("0 秒"));
        EXPECT_EQ(Text("status"), Q("就绪"));  // unchanged by a select
        // Stops one tick short of the limit. With a time-out of 3 the loop shows 1 and 2, and the
        // third tick, after the loop, is the one that ends the wait.
        for (int s = 1; s < c.seconds; ++s) {
            dlg->OnTimerTick();
            EXPECT_EQ(Text("countdown"), CountdownText(s));
        }
        EXPECT_TRUE(dlg->IsCounting());
        EXPECT_TRUE(boxes.boxes.empty());

        dlg->OnTimerTick();
        EXPECT_FALSE(dlg->IsCounting());
        EXPECT_TRUE(Text("countdown").isEmpty());
        // The message names point and direction, so the operator knows which control went
        // unanswered.
        const std::string named =
            std::string("遥控预置超时，请检查!（点号") + c.point + (c.on ? " 合）" : " 分）");
        EXPECT_EQ(boxes.boxes,
                  (std::vector<RecordedBox>{{named, "超时提示", MessageBoxIcon::Warning}}));
        ExpectReady(named);
        // The recorder became idle because the dialog told it the wait had ended. Without that,
        // the select below would be logged as "select busy".
        EXPECT_EQ(master.ControlStateNow(), CONTROL_IDLE);

        Button("select")->click();  // the master takes a new select
        EXPECT_EQ(master.calls.back().op, "select");
    }
}

// An empty field is asked for in a box and differs from a wrong text, which is also quoted in the
// status line.
TEST_F(DlgYKTest, EmptyPointAsksForOneAndSendsNothing) {
    Select("");
    EXPECT_TRUE(master.calls.empty());
    EXPECT_FALSE(dlg->IsCounting());
    EXPECT_EQ(boxes.boxes,
              (std::vector<RecordedBox>{{"请输入点号!", "提示", MessageBoxIcon::Warning}}));
}

// Select stays enabled while its answer is outstanding. A second press reaches the master, which
// decides, and the dialog starts counting from 0 again.
TEST_F(DlgYKTest, SelectTwiceRestartsTheCountdownAndTheMasterRefusesTheSecond) {
    Select("5");
    dlg->OnTimerTick();
    dlg->OnTimerTick();
    Button("select")->click();
    EXPECT_EQ(Text("countdown"), Q("0 秒"));
    EXPECT_EQ(master.calls, (std::vector<Call>{{"select", 24582, 0}, {"select busy", 24582, 0}}));
}

TEST_F(DlgYKTest, ExecuteBeforeTheSelectConfirmationIsRefused) {
    Select("5");
    Button("execute")->setEnabled(true);  // whatever enabled it, the state decides
    Button("execute")->click();
    // The one call is the select. The dialog looked at the master's state, still
    // CONTROL_SELECT_SENT, and not at whether the button was enabled.
    EXPECT_EQ(master.calls.size(), 1u);
    EXPECT_EQ(
        boxes.boxes,
        (std::vector<RecordedBox>{{"请先预置成功后再执行!", "提示", MessageBoxIcon::Warning}}));
}

// Walks through the two waits of one control: the select's wait ends with its confirmation, then
// execute starts a wait of its own with the full time-out.
TEST_F(DlgYKTest, ConfirmedSelectLetsExecuteWhichCountsDownToItsTimeout) {
    Select("5");
    master.SetControlState(CONTROL_SELECT_CONFIRMED);  // as the master sets it before posting
    Result(CONTROL_SELECT_CONFIRMED, 0);
    // Waiting for an answer is over. The ten seconds now in the status line limit how long the
    // confirmed select may be held before it is executed.
    EXPECT_FALSE(dlg->IsCounting());
    EXPECT_EQ(Text("status"), Q("已预置 点号5 分，剩余 10 秒"));
    EXPECT_FALSE(Button("select")->isEnabled());
    EXPECT_TRUE(Button("execute")->isEnabled());

    Button("execute")->click();
    EXPECT_EQ(master.calls.back().op, "execute");
    EXPECT_EQ(Text("status"), Q("执行中..."));
    EXPECT_FALSE(Button("execute")->isEnabled());
    EXPECT_EQ(dlg->PendingCommand(), CDlgYK::PENDING_EXECUTE);
    // A full ten ticks are needed again, which shows that execute does not use up what the select
    // left.
    for (int s = 0; s < 10; ++s) dlg->OnTimerTick();
    EXPECT_EQ(boxes.boxes, (std::vector<RecordedBox>{{"遥控执行超时，请检查!（点号5 分）",
                                                      "超时提示", MessageBoxIcon::Warning}}));
    ExpectReady("遥控执行超时，请检查!（点号5 分）");
    EXPECT_EQ(master.ControlStateNow(), CONTROL_IDLE);
}

// A control that succeeded is said in place, without a box: the dialog
// stays, ready for the next one, and offers the point again when it reopens.
TEST_F(DlgYKTest, ExecuteConfirmationOrTerminationIsSaidInPlace) {
    // Both outcomes count as success: a confirmation of the execute, and a termination that
    // arrives without one.
    struct Case {
        intptr_t outcome;
        const char* point;
        const char* status;
    };
    const Case cases[] = {
        {RESULT_EXECUTE_CONFIRMED, "5", "遥控执行成功!（点号5 分）"},
        {RESULT_TERMINATED, "12", "操作完成（点号12 分）"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.status);
        Reopen();
        Select(c.point);
        master.SetControlState(CONTROL_SELECT_CONFIRMED);
        Result(CONTROL_SELECT_CONFIRMED, 0);
        Button("execute")->click();
        // Only the event is sent; the recorder itself stays in CONTROL_EXECUTE_SENT. That is why
        // the state is set to idle by hand further down, before the next select.
        Result(CONTROL_IDLE, c.outcome);
        ExpectReady(c.status);
        EXPECT_TRUE(boxes.boxes.empty());
        EXPECT_TRUE(dlg->isVisible());
        EXPECT_FALSE(dlg->IsCounting());
        EXPECT_FALSE(dlg->IsHolding());
        // Still registered, because the dialog stays open for the next control and has to hear its
        // answers.
        EXPECT_TRUE(CWndInfo::IsRegistered(VIEW_COMMANDS));
        EXPECT_FALSE(Child<QLineEdit>(*dlg, "point")->isReadOnly());
        // The termination that follows a confirmation adds nothing.
        Result(CONTROL_IDLE, RESULT_TERMINATED);
        EXPECT_EQ(Text("status"), Q(c.status));
        // Twenty ticks are twice the time-out in use, enough for a wait that was not ended to show
        // itself.
        for (int s = 0; s < 20; ++s) dlg->OnTimerTick();  // nor does a late time-out
        EXPECT_TRUE(boxes.boxes.empty());

        // The next control starts from here.
        master.SetControlState(CONTROL_IDLE);
        // The point is still in the field, so the same control can be selected again without
        // typing.
        Button("select")->click();
        EXPECT_EQ(master.calls.back().op, "select");
        // Point 5 gives 24582 and point 12 gives 24589.
        EXPECT_EQ(master.calls.back().address, 24577 + std::stoi(c.point));
        // Closed with this select unanswered, which must not disturb the point stored by the
        // success before it.
        dlg->reject();

        Reopen();
        EXPECT_EQ(Child<QLineEdit>(*dlg, "point")->text(), Q(c.point));
    }
}

// Only a success is remembered, per dialog: a refused or unanswered control
// leaves the point of the last good one, and the setpoint dialog its own.
TEST_F(DlgYKTest, OnlyASuccessfulControlsPointIsOfferedAgain) {
    // Nothing is stored yet in the fresh settings, so the field opens empty rather than with 0,
    // which would be a valid point.
    EXPECT_TRUE(Child<QLineEdit>(*dlg, "point")->text().isEmpty());
    Select("7");
    master.SetControlState(CONTROL_SELECT_CONFIRMED);
    Result(CONTROL_SELECT_CONFIRMED, 0);
    Button("execute")->click();
    Result(CONTROL_IDLE, RESULT_EXECUTE_CONFIRMED);
    Reopen();
    // Point 9 is refused and point 11 below goes unanswered. Neither may replace the 7 that
    // succeeded.
    Select("9");
    Result(CONTROL_IDLE, RESULT_REFUSED);
    Reopen();
    // A time-out of one second, so a single tick is enough to end the wait.
    Select("11", false, "1");
    dlg->OnTimerTick();  // unanswered
    Reopen();
    EXPECT_EQ(Child<QLineEdit>(*dlg, "point")->text(), Q("7"));
    // -1 stands for no stored point. The setpoint dialog has a key of its own, which a remote
    // control leaves alone.
    EXPECT_EQ(CToolSettings::LoadCommandPoint("setpoint"), -1);
    // A point given by whoever opens the dialog (the 对点 view's row) wins.
    dlg->PresetPoint(3);
    EXPECT_EQ(Child<QLineEdit>(*dlg, "point")->text(), Q("3"));
    // A stored value that is no point number is passed over.
    for (const char* stored : {"-1", "16777216", "\"7\"", "7.5"}) {
        SCOPED_TRACE(stored);
        // Replaces the whole file between two dialogs. 16777216 is 2^24, one more than an object
        // address of three octets can hold; the others are negative, a string and a fraction.
        config.Write("settings.json",
                     std::string(R"({"command_points": {"remote_control": )") + stored + "}}");
        Reopen();
        EXPECT_TRUE(Child<QLineEdit>(*dlg, "point")->text().isEmpty());
    }
}

// A device may send confirmation and termination so close together that the dialog gets both in
// one run of the event loop.
TEST_F(DlgYKTest, ConfirmationAndTerminationInOneBatchSaySuccessOnce) {
    Select("5");
    master.SetControlState(CONTROL_SELECT_CONFIRMED);
    Result(CONTROL_SELECT_CONFIRMED, 0);
    Button("execute")->click();
    // Both events are queued before the loop runs. The second finds a control already ended, so
    // its own text, 操作完成, must not replace the success.
    for (intptr_t outcome : {RESULT_EXECUTE_CONFIRMED, RESULT_TERMINATED}) {
        CWndInfo::PostCommandEvent(testing::ControlResultEvent(CONTROL_IDLE, outcome));
    }
    QCoreApplication::processEvents();
    EXPECT_TRUE(boxes.boxes.empty());
    EXPECT_EQ(Text("status"), Q("遥控执行成功!（点号5 分）"));
    EXPECT_TRUE(dlg->isVisible());
}

// A refusal ends the wait at the moment it arrives, with a box and a status line, and leaves no
// timer behind to report a time-out as well.
TEST_F(DlgYKTest, RefusalStopsAtOnceAndReturnsToReady) {
    Select("5");
    dlg->OnTimerTick();
    master.SetControlState(CONTROL_IDLE);  // as the master sets it before posting
    Result(CONTROL_IDLE, RESULT_REFUSED);
    EXPECT_FALSE(dlg->IsCounting());
    EXPECT_TRUE(Text("countdown").isEmpty());
    // The status line states the result, while the box adds the request to check; the two texts
    // differ by intent of this expectation, not by accident of timing.
    EXPECT_EQ(Text("status"), Q("遥控被拒绝（点号5 分）"));
    EXPECT_EQ(boxes.boxes, (std::vector<RecordedBox>{{"遥控被拒绝，请检查!（点号5 分）", "提示",
                                                      MessageBoxIcon::Warning}}));
    EXPECT_TRUE(Button("select")->isEnabled());
    EXPECT_FALSE(Button("execute")->isEnabled());
    EXPECT_TRUE(dlg->isVisible());

    for (int s = 0; s < 20; ++s) dlg->OnTimerTick();  // no late time-out box
    EXPECT_EQ(boxes.boxes.size(), 1u);
    // Logged as "select" and not "select busy", because the refusal had left the master idle.
    Button("select")->click();
    EXPECT_EQ(master.calls.back().op, "select");
}

// A confirmed cancel is neither success nor failure: the status line goes back to its opening text
// and no point is named.
TEST_F(DlgYKTest, CancelConfirmationReturnsToReady) {
    Select("5");
    master.SetControlState(CONTROL_SELECT_CONFIRMED);
    Result(CONTROL_SELECT_CONFIRMED, 0);
    Result(CONTROL_IDLE, RESULT_CANCEL_CONFIRMED);
    ExpectReady();
    EXPECT_FALSE(dlg->IsCounting());
}

TEST_F(DlgYKTest, EveryWayOfClosingEndsTheWaitAndTakesTheWindowBack) {
    struct Case {
        // The calls are those the dialog makes on the master while it closes, listed without the
        // select that came before.
        const char* how;
        std::function<void(CDlgYK&)> close;
        std::vector<std::string> calls;  // after the select
    };
    // The cancel button cancels explicitly and then ends the wait as the dialog closes. Escape and
    // the close box only end the wait and leave it to the master what the outstanding select
    // needs.
    const Case cases[] = {
        {"cancel button",
         [](CDlgYK& d) { d.findChild<QPushButton*>("cancel")->click(); },
         {"cancel", "end wait: closed"}},
        {"escape", [](CDlgYK& d) { Key(&d, Qt::Key_Escape); }, {"end wait: closed"}},
        {"close box", [](CDlgYK& d) { d.close(); }, {"end wait: closed"}},
    };
    // Both states matter: a select still unanswered and one already confirmed have to be given up
    // in the same way.
    for (bool confirmed : {false, true}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.how) + (confirmed ? ", select confirmed" : ", select sent"));
            Reopen();
            Select("5");
            if (confirmed) {
                master.SetControlState(CONTROL_SELECT_CONFIRMED);
                Result(CONTROL_SELECT_CONFIRMED, 0);
            }
            c.close(*dlg);
            EXPECT_FALSE(dlg->isVisible());
            // Closing counts as rejected even after a confirmed select, since nothing was
            // executed.
            EXPECT_EQ(dlg->result(), QDialog::Rejected);
            EXPECT_FALSE(dlg->IsCounting());
            std::vector<std::string> calls;
            // Starts at 1 to leave out the select itself.
            for (size_t i = 1; i < master.calls.size(); ++i) calls.push_back(master.calls[i].op);
            EXPECT_EQ(calls, c.calls);
            EXPECT_EQ(master.ControlStateNow(), CONTROL_IDLE);
            EXPECT_FALSE(CWndInfo::IsRegistered(VIEW_COMMANDS));
            EXPECT_FALSE(CWndInfo::IsRegistered(VIEW_COMMANDS));
            // A confirmation that comes late reaches nobody.
            CWndInfo::PostCommandEvent(
                testing::ControlResultEvent(CONTROL_IDLE, RESULT_EXECUTE_CONFIRMED));
            QCoreApplication::processEvents();
            EXPECT_TRUE(boxes.boxes.empty());
            // Destroying the closed dialog leaves the master alone: it may be gone by then.
            const size_t before = master.calls.size();
            dlg.reset();
            EXPECT_EQ(master.calls.size(), before);
        }
    }
}

// With a time-out of one second, one tick ends the wait. The reason passed to the master is the
// time-out, which a real master may treat differently from a closed dialog.
TEST_F(DlgYKTest, TimeOutEndsTheWaitThroughTheMaster) {
    Select("5", false, "1");
    dlg->OnTimerTick();
    EXPECT_EQ(master.calls.back().op, "end wait: timed out");
    EXPECT_EQ(master.ControlStateNow(), CONTROL_IDLE);
}

// Enter presses select, never execute: executing is a deliberate act.
TEST_F(DlgYKTest, ExecuteTakesAClickSpaceOrAltEButNeverEnter) {
    // The three ways an execute may be given. Each acts on the dialog passed in, because Reopen
    // builds a new one for every turn.
    const std::pair<const char*, std::function<void(CDlgYK&)>> presses[] = {
        {"space", [](CDlgYK& d) { Key(d.findChild<QPushButton*>("execute"), Qt::Key_Space); }},
        {"alt+e",
         [](CDlgYK& d) {
             // Shortcuts act in the active window only, as for the operator.
             d.activateWindow();
             // A failed ASSERT returns from this lambda only; the wait for the second call further
             // down then fails as well.
             ASSERT_TRUE(QTest::qWaitForWindowActive(&d));
             QTest::keyClick(&d, Qt::Key_E, Qt::AltModifier);
         }},
        {"click", [](CDlgYK& d) { d.findChild<QPushButton*>("execute")->click(); }},
    };
    for (const auto& [how, press] : presses) {
        SCOPED_TRACE(how);
        Reopen();
        // Belongs to the dialog of this turn and must not be kept across Reopen.
        QLineEdit* point = Child<QLineEdit>(*dlg, "point");
        point->setText("5");
        // Return in a field presses select, the step that does not yet move anything at the
        // device.
        Key(point, Qt::Key_Return);
        EXPECT_EQ(master.calls, (std::vector<Call>{{"select", 24582, 0}}));

        master.SetControlState(CONTROL_SELECT_CONFIRMED);
        Result(CONTROL_SELECT_CONFIRMED, 0);
        // The confirmation moves the focus to execute, so that Space is enough. This is also why
        // Enter needs its own guard: a habitual second Enter would land on exactly this button.
        EXPECT_EQ(dlg->focusWidget(), Button("execute"));
        Key(Button("execute"), Qt::Key_Return);
        Key(Button("execute"), Qt::Key_Enter);
        Key(point, Qt::Key_Return);
        // Still the select alone after Return and the keypad's Enter on the button and Return in
        // the field.
        EXPECT_EQ(master.calls.size(), 1u);
        EXPECT_TRUE(dlg->isVisible());

        press(*dlg);
        // A shortcut clicks the button the way it shows a press: a moment later.
        ASSERT_TRUE(QTest::qWaitFor([&] { return master.calls.size() == 2; }, 5000));
        EXPECT_EQ(master.calls.back().op, "execute");

        // Execute pending: neither Enter on a field nor on the cancel button acts.
        Key(point, Qt::Key_Return);
        // The focus is set first because Enter acts on a focused button. Closing the dialog here
        // would hide the answer to an execute already sent.
        Button("cancel")->setFocus();
        Key(Button("cancel"), Qt::Key_Return);
        EXPECT_EQ(master.calls.size(), 2u);
        EXPECT_TRUE(dlg->isVisible());
    }
}

// What the master refused itself shows at once, with its reason: no
// countdown to a time-out box for a command that never left.
TEST_F(DlgYKTest, RefusalBeforeSendingShowsTheMastersReasonAtOnce) {
    // One case is a row of expectations for the dialog after the refusal: whether it still counts
    // and which of the two buttons may be pressed.
    struct Case {
        const char* name;
        bool execute;   // refused on execute after a confirmed select
        bool counting;  // an earlier command still under way
        bool selectEnabled;
        bool executeEnabled;
        bool selectTwice;  // the refused select follows one still pending
    };
    // In the second row the first select is still unanswered, so its countdown goes on. In the
    // third the refusal concerns only the execute, so the confirmed select stands and may be
    // executed again.
    const Case cases[] = {
        {"select refused", false, false, true, false, false},
        {"second select while one is pending", false, true, true, false, true},
        {"execute refused, select still confirmed", true, false, false, true, false},
    };
    // 16777215 is 2^24 - 1, the highest address three octets can carry.
    const std::string reason = "信息体地址 16777216 超出范围 0~16777215，遥控预置未下发";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Reopen();
        Select("5");
        if (c.selectTwice) Button("select")->click();
        if (c.execute) {
            master.SetControlState(CONTROL_SELECT_CONFIRMED);
            Result(CONTROL_SELECT_CONFIRMED, 0);
            Button("execute")->click();
        }
        // The refusal names the command it belongs to, so the dialog can tell a refused execute
        // from a refused select.
        testing::RefuseBeforeSending(c.execute ? CommandKind::Execute : CommandKind::Select,
                                     reason);
        QCoreApplication::processEvents();
        // The master's own words come first, unchanged, and the dialog adds which point they are
        // about.
        EXPECT_EQ(Text("status"), QString::fromStdString(reason) + Q("（点号5 分）"));
        EXPECT_EQ(dlg->IsCounting(), c.counting);
        EXPECT_EQ(Button("select")->isEnabled(), c.selectEnabled);
        EXPECT_EQ(Button("execute")->isEnabled(), c.executeEnabled);
        if (!c.counting) {
            // No time-out of a command that never left; a select given back
            // is still held for its execute, and lapses as any held select.
            for (int s = 0; s < 20; ++s) dlg->OnTimerTick();
            const std::vector<RecordedBox> lapsed = {
                {"遥控预置已失效，请重新预置!（点号5 分）", "超时提示", MessageBoxIcon::Warning}};
            // Twenty ticks outlast the ten seconds the select may be held, so the execute case
            // ends with exactly one box about the lapsed select. The refused select produces none.
            EXPECT_EQ(boxes.boxes, c.execute ? lapsed : std::vector<RecordedBox>{});
        }
        EXPECT_TRUE(dlg->isVisible());
    }
}

// What the select chose cannot change until the select has ended: the
// execute acts on the selected point, and the dialog shows that point.
TEST_F(DlgYKTest, SelectLocksItsChoicesAndResultsNameThePoint) {
    // The widgets that are disabled while a select stands. The point field is made read-only
    // instead, so its number remains plain to read.
    const char* const kChoices[] = {"off", "on", "type", "qu", "direct"};
    auto locked = [&] {
        bool all = Child<QLineEdit>(*dlg, "point")->isReadOnly();
        for (const char* name : kChoices) all = all && !Child<QWidget>(*dlg, name)->isEnabled();
        return all;
    };
    // Not simply the opposite of locked: when only some of the widgets are locked both are false,
    // so a partial lock or release fails whichever is asked.
    auto unlocked = [&] {
        bool all = !Child<QLineEdit>(*dlg, "point")->isReadOnly();
        for (const char* name : kChoices) all = all && Child<QWidget>(*dlg, name)->isEnabled();
        return all;
    };
    Select("3", true, "5");
    EXPECT_TRUE(locked());
    master.SetControlState(CONTROL_SELECT_CONFIRMED);
    Result(CONTROL_SELECT_CONFIRMED, 0);
    EXPECT_EQ(Text("status"), Q("已预置 点号3 合，剩余 5 秒"));
    // The same tick that drives the wait for an answer also takes a second off the time the select
    // may be held.
    dlg->OnTimerTick();
    EXPECT_EQ(Text("status"), Q("已预置 点号3 合，剩余 4 秒"));
    // The operator types another point: the field keeps the selected one.
    QLineEdit* point = Child<QLineEdit>(*dlg, "point");
    point->setFocus();
    // Key strokes respect the read-only flag, whereas setText would go past it and prove nothing.
    QTest::keyClicks(point, "5");
    EXPECT_EQ(point->text(), Q("3"));
    EXPECT_TRUE(locked());
    Button("execute")->click();
    // The lock outlasts the select: while the execute is unanswered the fields still show what it
    // acts on.
    EXPECT_TRUE(locked());
    Result(CONTROL_IDLE, RESULT_EXECUTE_CONFIRMED);
    EXPECT_EQ(Text("status"), Q("遥控执行成功!（点号3 合）"));
    EXPECT_TRUE(boxes.boxes.empty());
    EXPECT_TRUE(unlocked());
    // ASSERT, because the next lines index into the list.
    ASSERT_GE(master.calls.size(), 2u);
    // Point 3 is address 24577 + 3 = 24580, and 1 is on.
    EXPECT_EQ(master.calls[0], (Call{"select", 24580, 1}));
    EXPECT_EQ(master.calls[1].op, "execute");

    // Every other end of the select gives the choices back, its message
    // naming the point.
    struct End {
        // One way for a select to end: the steps that bring it about and the box the operator
        // sees, if there is one.
        const char* name;
        bool confirmed;  // the select was confirmed first
        std::function<void()> end;
        const char* box;  // nullptr: none
    };
    const End ends[] = {
        {"select refused", false, [&] { Result(CONTROL_IDLE, RESULT_REFUSED); },
         "遥控被拒绝，请检查!（点号3 合）"},
        {"select unanswered", false,
         [&] {
             // Five ticks use up the time-out of "5" given to Select below, and the same holds for
             // the other loops of this table.
             for (int s = 0; s < 5; ++s) dlg->OnTimerTick();
         },
         "遥控预置超时，请检查!（点号3 合）"},
        {"select not sent", false,
         [&] {
             testing::RefuseBeforeSending(CommandKind::Select, "链路尚未建立");
             QCoreApplication::processEvents();
         },
         nullptr},
        {"deselected", true, [&] { Result(CONTROL_IDLE, RESULT_CANCEL_CONFIRMED); }, nullptr},
        {"execute refused", true,
         [&] {
             Button("execute")->click();
             Result(CONTROL_IDLE, RESULT_REFUSED);
         },
         "遥控被拒绝，请检查!（点号3 合）"},
        {"execute unanswered", true,
         [&] {
             // Execute starts a new five seconds, so the ticks run from the click.
             Button("execute")->click();
             for (int s = 0; s < 5; ++s) dlg->OnTimerTick();
         },
         "遥控执行超时，请检查!（点号3 合）"},
        // Not executed within the time-out: the select is cancelled at the device.
        {"select held too long", true,
         [&] {
             // Here execute is not pressed at all. When the holding time is over the dialog itself
             // sends the cancel, so the device does not keep a select the operator can no longer
             // execute.
             for (int s = 0; s < 5; ++s) dlg->OnTimerTick();
             EXPECT_EQ(master.calls.back().op, "cancel");
             EXPECT_EQ(Text("status"), Q("遥控预置已失效，请重新预置!（点号3 合）"));
         },
         "遥控预置已失效，请重新预置!（点号3 合）"},
    };
    for (const End& e : ends) {
        SCOPED_TRACE(e.name);
        Reopen();
        Select("3", true, "5");
        if (e.confirmed) {
            master.SetControlState(CONTROL_SELECT_CONFIRMED);
            Result(CONTROL_SELECT_CONFIRMED, 0);
        }
        // Without this, a lock that failed to engage would let the check for release pass.
        ASSERT_TRUE(locked());
        e.end();
        EXPECT_TRUE(unlocked());
        EXPECT_TRUE(Button("select")->isEnabled());
        EXPECT_FALSE(dlg->IsHolding());
        if (e.box != nullptr) {
            ASSERT_EQ(boxes.boxes.size(), 1u);
            EXPECT_EQ(boxes.boxes[0].text, e.box);
        } else {
            EXPECT_TRUE(boxes.boxes.empty());
        }
    }
}

// 直接执行 is a choice for one dialog: the next one opens with select before
// operate, whatever an older settings file says; type and qualifier stay.
TEST_F(DlgYKTest, DirectExecutionIsNeverCarriedToTheNextDialog) {
    // Type 46 is index 1 of the list and qu 2 is index 2. They show that the file was read and
    // only its "direct" entry was disregarded.
    config.Write("settings.json",
                 R"({"command_choices": {"control_type": 46, "qu": 2, "direct": true}})");
    // The first turn opens with what the file says, the second with what the first dialog stored
    // after it had been used directly.
    for (int dialog = 0; dialog < 2; ++dialog) {
        SCOPED_TRACE(dialog);
        Reopen();
        EXPECT_FALSE(Child<QCheckBox>(*dlg, "direct")->isChecked());
        EXPECT_TRUE(Button("select")->isEnabled());
        EXPECT_FALSE(Button("execute")->isEnabled());
        EXPECT_EQ(Child<QComboBox>(*dlg, "type")->currentIndex(), 1);
        EXPECT_EQ(Child<QComboBox>(*dlg, "qu")->currentIndex(), 2);
        // Used once, directly.
        Child<QCheckBox>(*dlg, "direct")->setChecked(true);
        Child<QLineEdit>(*dlg, "point")->setText("4");
        // Execute is pressed without a select before it, which is what the checked box permits.
        Button("execute")->click();
    }
}

// The point field's whole text decides, however it got there: typing is
// filtered, but an accessibility client (and so, likely, a paste) sets the
// text as it is.
TEST_F(DlgYKTest, PointTextThatIsNoPointNumberSendsNothing) {
    // Both ways put the text into the field without going through the key strokes that would be
    // filtered.
    const std::pair<const char*, std::function<void(QLineEdit&, const QString&)>> ways[] = {
        {"set", [](QLineEdit& e, const QString& t) { e.setText(t); }},
        {"accessibility client",
         [](QLineEdit& e, const QString& t) {
             // insertText adds to what is there, so the field is emptied first.
             e.clear();
             QAccessible::queryAccessibleInterface(&e)->editableTextInterface()->insertText(0, t);
         }},
    };
    for (const char* text : {"1e3", "５", "0x10", "05", "+5", " 5", "-1", "99999999999"}) {
        for (const auto& [how, put] : ways) {
            SCOPED_TRACE(std::string(text) + " by " + how);
            Reopen();
            QLineEdit* point = Child<QLineEdit>(*dlg, "point");
            put(*point, Q(text));
            // If the field had dropped or changed characters, the check on pressing select would
            // be tested with another text than the table names.
            ASSERT_EQ(point->text(), Q(text));  // the way bypasses the keyboard's filter
            Button("select")->click();
            EXPECT_TRUE(master.calls.empty());
            // The message quotes the text exactly as entered, which makes a stray blank or a
            // full-width digit visible.
            const std::string refusal = std::string("点号 \"") + text +
                                        "\" 无效，须为 0~2147483647 的十进制整数（不带符号、"
                                        "空格或前导零）!";
            EXPECT_EQ(boxes.boxes,
                      (std::vector<RecordedBox>{{refusal, "提示", MessageBoxIcon::Warning}}));
            EXPECT_EQ(Text("status"), Q(refusal.c_str()));
            EXPECT_TRUE(Button("select")->isEnabled());
            EXPECT_FALSE(dlg->IsCounting());
        }
    }
    // A point number given the same way goes out.
    Reopen();
    QLineEdit* point = Child<QLineEdit>(*dlg, "point");
    // The same route as for the refused texts, so it is the content and not the way of entry that
    // decides: 24577 + 12 = 24589.
    QAccessible::queryAccessibleInterface(point)->editableTextInterface()->insertText(0, "12");
    Button("select")->click();
    EXPECT_EQ(master.calls, (std::vector<Call>{{"select", 24589, 0}}));
}

// Screen readers read the status line (its name and value are the text it
// shows) and hear each change once; the seconds of a held select count down
// without a word each. The countdown beside the time-out reads its seconds.
TEST(DialogStatusTest, StatusTextIsExposedAndEveryChangeAnnounced) {
    // Static, so that the announcer below can reach it without capturing anything; cleared because
    // it would outlive a repeated run. The pointers are compared and not followed, since their
    // labels may be gone.
    static std::vector<QLabel*> announcements;
    announcements.clear();
    // The announcer is shared by the whole program. The previous one is kept and put back once the
    // cases are through.
    const StatusAnnouncer previous =
        SetStatusAnnouncer([](QLabel& status) { announcements.push_back(&status); });
    RecordingMaster master;
    MessageBoxRecorder boxes;
    // Counts by label, so announcements of other labels do not enter.
    auto announced = [](QLabel* label) {
        return std::count(announcements.begin(), announcements.end(), label);
    };
    // A case opens a dialog, brings about one change of its status line and names the text that
    // must then be shown and read.
    struct Case {
        const char* name;
        std::function<std::unique_ptr<CDlgCommand>()> make;
        std::function<void(QDialog&)> act;
        const char* shown;
    };
    const Case cases[] = {
        {"remote control, select confirmed", [&] { return std::make_unique<CDlgYK>(master); },
         [&](QDialog& d) {
             d.findChild<QLineEdit*>("point")->setText("5");
             d.findChild<QPushButton*>("select")->click();
             // The event alone takes the dialog to the held select. The recorder's state is not
             // changed here.
             CWndInfo::PostCommandEvent(testing::ControlResultEvent(CONTROL_SELECT_CONFIRMED, 0));
             QCoreApplication::processEvents();
         },
         "已预置 点号5 分，剩余 10 秒"},
        {"setpoint, a text refused", [&] { return std::make_unique<CDlgYT>(master); },
         [](QDialog& d) {
             d.findChild<QLineEdit*>("point")->setText("3");
             d.findChild<QLineEdit*>("value")->setText("12,5");
             d.findChild<QPushButton*>("execute")->click();
         },
         "设定值 \"12,5\" 使用了逗号，小数点请用 \".\"（如 12.5），遥调未下发"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Both cases share one master, and one left busy by an earlier dialog would refuse the
        // select.
        master.SetControlState(CONTROL_IDLE);
        std::unique_ptr<CDlgCommand> dialog = c.make();
        dialog->show();
        QCoreApplication::processEvents();
        auto* status = dialog->findChild<QLabel*>("status");
        ASSERT_NE(status, nullptr);
        QAccessibleInterface* reader = QAccessible::queryAccessibleInterface(status);
        ASSERT_NE(reader, nullptr);
        // The role tells a screen reader that this label reports status, which a plain label would
        // not.
        EXPECT_EQ(reader->role(), QAccessible::StatusBar);
        EXPECT_EQ(reader->text(QAccessible::Name), Q("就绪"));
        EXPECT_EQ(reader->text(QAccessible::Value), Q("就绪"));
        EXPECT_EQ(reader->text(QAccessible::Description), Q("状态"));
        // Opening may have announced something, so only the difference is judged.
        const auto before = announced(status);
        c.act(*dialog);
        EXPECT_EQ(status->text(), Q(c.shown));
        EXPECT_EQ(reader->text(QAccessible::Name), Q(c.shown));
        EXPECT_EQ(reader->text(QAccessible::Value), Q(c.shown));
        // Pressing select leaves the line as it was, so the one change is the confirmation, or in
        // the other case the refusal.
        EXPECT_EQ(announced(status), before + 1);
        // True for the remote control only; the refused setpoint holds nothing.
        if (dialog->IsHolding()) {
            // The remaining time goes from 10 to 9 seconds. A reader who asks gets the new text,
            // but nothing is spoken.
            dialog->OnTimerTick();
            EXPECT_EQ(reader->text(QAccessible::Value), Q("已预置 点号5 分，剩余 9 秒"));
            EXPECT_EQ(announced(status), before + 1);
        }
    }
    SetStatusAnnouncer(previous);

    CDlgYK dialog(master);
    // The dialogs above left their mark on the shared master, so it is made idle for this select.
    master.SetControlState(CONTROL_IDLE);
    dialog.show();
    dialog.findChild<QLineEdit*>("point")->setText("5");
    dialog.findChild<QPushButton*>("select")->click();
    dialog.OnTimerTick();
    QAccessibleInterface* countdown =
        QAccessible::queryAccessibleInterface(dialog.findChild<QLabel*>("countdown"));
    ASSERT_NE(countdown, nullptr);
    // Here the name is fixed and only the value moves, unlike the status line, whose name follows
    // its text.
    EXPECT_EQ(countdown->text(QAccessible::Name), Q("倒计时"));
    EXPECT_EQ(countdown->text(QAccessible::Value), Q("1 秒"));
}

// Every control of every dialog is named after its label (or what it asks
// for, where it has no label of its own), never after its current value: a
// choice list keeps its name whichever item is chosen.
TEST(DialogAccessibilityTest, EveryControlIsNamedAfterItsLabel) {
    RecordingMaster master;
    struct Case {
        const char* name;
        std::function<std::unique_ptr<QDialog>()> make;
        // For the choice lists the name is spelled out, since they are then tried with each of
        // their items.
        std::vector<std::pair<const char*, const char*>> choices;  // object name, accessible name
    };
    // Gives a factory for one command id. The id is captured by value because the parameter ends
    // with this call, while the factory runs later; the master outlives all of them.
    auto other = [&](int32_t id) {
        return [&master, id] { return std::make_unique<CDlgOtherCommand>(id, master); };
    };
    const Case cases[] = {
        {"remote control",
         [&] { return std::make_unique<CDlgYK>(master); },
         {{"type", "命令类型"}, {"qu", "限定词"}}},
        {"setpoint", [&] { return std::make_unique<CDlgYT>(master); }, {{"type", "设点类型"}}},
        {"read", other(ids::ID_CMD_READ), {}},
        {"test", other(ids::ID_CMD_TEST), {}},
        {"reset", other(ids::ID_CMD_RESET), {}},
        {"parameter", other(ids::ID_CMD_PARAMETER), {{"type", "参数类型"}, {"kind", "参数类别"}}},
        {"activate", other(ids::ID_CMD_ACTIVATE), {}},
        {"settings", [] { return std::make_unique<CDlgSettings>(); }, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::unique_ptr<QDialog> dialog = c.make();
        dialog->show();
        QCoreApplication::processEvents();
        for (QWidget* w : dialog->findChildren<QWidget*>()) {
            // A spin box contains a line edit of its own. That inner editor is left out, because
            // the name belongs to the spin box around it.
            const bool control = qobject_cast<QAbstractButton*>(w) || qobject_cast<QComboBox*>(w) ||
                                 qobject_cast<QAbstractSpinBox*>(w) ||
                                 (qobject_cast<QLineEdit*>(w) &&
                                  !qobject_cast<QAbstractSpinBox*>(w->parentWidget()));
            // Hidden fields are passed over: dialogs for commands without a point keep the field
            // but do not show it.
            if (!control || !w->isVisible()) continue;
            SCOPED_TRACE(w->objectName().toStdString());
            QAccessibleInterface* reader = QAccessible::queryAccessibleInterface(w);
            ASSERT_NE(reader, nullptr);
            const QString name = reader->text(QAccessible::Name);
            EXPECT_FALSE(name.isEmpty());
            if (qobject_cast<QComboBox*>(w) || qobject_cast<QLineEdit*>(w) ||
                qobject_cast<QAbstractSpinBox*>(w)) {
                // A name equal to the value would mean that the reader speaks the content twice
                // and not what is asked for. Buttons are left out, being named by their own text.
                EXPECT_NE(name, reader->text(QAccessible::Value));
            }
        }
        // A field with a label is named after it, without the colon.
        for (QLabel* label : dialog->findChildren<QLabel*>()) {
            // The buddy is the widget a label stands for; a label without one names no field.
            if (label->buddy() == nullptr || !label->isVisible()) continue;
            QString text = label->text();
            // Removes one character if it is the colon and none otherwise.
            text.chop(text.endsWith(':') ? 1 : 0);
            EXPECT_EQ(
                QAccessible::queryAccessibleInterface(label->buddy())->text(QAccessible::Name),
                text);
        }
        for (const auto& [object, accessible] : c.choices) {
            SCOPED_TRACE(object);
            auto* box = dialog->findChild<QComboBox*>(object);
            ASSERT_NE(box, nullptr);
            QAccessibleInterface* reader = QAccessible::queryAccessibleInterface(box);
            EXPECT_EQ(reader->role(), QAccessible::ComboBox);
            // Each item is chosen in turn: the value must follow it while the name stays.
            for (int i = 0; i < box->count(); ++i) {
                box->setCurrentIndex(i);
                EXPECT_EQ(reader->text(QAccessible::Name), Q(accessible));
                EXPECT_EQ(reader->text(QAccessible::Value), box->itemText(i));
            }
            // The items are there to walk.
            ASSERT_EQ(reader->childCount(), 1);
            // The single child is the list view, through which a screen reader reaches the items
            // even while the list is closed.
            EXPECT_EQ(reader->child(0)->object(), static_cast<QObject*>(box->view()));
        }
    }
}

// ---- setpoint ----

class DlgYTTest : public ::testing::Test {
protected:
    // Shared with Reopen, as in the remote control fixture. With this base, point 3 is address
    // 25092.
    void SetUp() override {
        master.YtBase = 25089;
        dlg = std::make_unique<CDlgYT>(master);
        dlg->show();
        QCoreApplication::processEvents();
    }

    QString Text(const char* name) { return Child<QLabel>(*dlg, name)->text(); }
    // Returns the button and does not press it.
    QPushButton* Execute() { return Child<QPushButton>(*dlg, "execute"); }

    // Select before operate is off in fresh settings, so this one click sends the setpoint itself.
    void Send(const char* point, const char* value, const char* timeout = "10") {
        Child<QLineEdit>(*dlg, "point")->setText(Q(point));
        Child<QLineEdit>(*dlg, "value")->setText(Q(value));
        Child<QLineEdit>(*dlg, "timeout")->setText(Q(timeout));
        Execute()->click();
    }

    // Needs no reset of the control state: the recorder notes a setpoint without changing that
    // state.
    void Reopen() {
        dlg.reset();
        master.calls.clear();
        boxes.boxes.clear();
        SetUp();
    }

    // The setpoint's answer: confirmed, or refused (P/N).
    void Result(bool confirmed) {
        // Confirmed and refused differ only in the negative flag of the event.
        CWndInfo::PostCommandEvent(testing::SetpointResultEvent(confirmed ? 1 : 0));
        QCoreApplication::processEvents();
    }

    test::TempConfig config;  // the choices the dialog remembers
    RecordingMaster master;
    MessageBoxRecorder boxes;
    // Last member, so that it is destroyed while the master it works with still exists.
    std::unique_ptr<CDlgYT> dlg;
};

// The value sent is what was typed, or nothing: a table of setpoint texts
// against what goes out.
TEST_F(DlgYTTest, ExecuteSendsExactlyWhatWasTypedOrNothing) {
    // Either calls has an entry, or a box or a refusal says why nothing went out.
    struct Case {
        const char* point;
        const char* value;
        std::vector<Call> calls;  // empty: nothing sent
        std::vector<RecordedBox> boxes;
        const char* refusal;  // the status line of a refused text; nullptr: none
    };
    // The end of the status line shared by the texts that are no number; the beginning quotes the
    // text.
    const char* const kNotANumber = "不是有效的数字，遥调未下发";
    // Point 3 gives 25092 and point 0 gives 25089. Expected values are written through float, as
    // 0.1f is not 0.1. 1e-40 is still representable, though with reduced precision, and is sent;
    // 1e-50 would become 0 and 1e39 exceeds the largest float, so both are refused rather than
    // sent as something else.
    const Case cases[] = {
        {"", "", {}, {{"请输入点号!", "提示", MessageBoxIcon::Warning}}, nullptr},
        {"3", "", {}, {{"请输入设定值!", "提示", MessageBoxIcon::Warning}}, nullptr},
        {"3", "   ", {}, {{"请输入设定值!", "提示", MessageBoxIcon::Warning}}, nullptr},
        {"3", "12.5", {{"setpoint", 25092, 12.5}}, {}, nullptr},
        {"3", " 12.5 ", {{"setpoint", 25092, 12.5}}, {}, nullptr},
        {"0", "-1.5e2", {{"setpoint", 25089, -150}}, {}, nullptr},
        {"3", "0.1", {{"setpoint", 25092, static_cast<double>(0.1f)}}, {}, nullptr},
        {"3", "+.5", {{"setpoint", 25092, 0.5}}, {}, nullptr},
        {"3", "0", {{"setpoint", 25092, 0}}, {}, nullptr},
        {"3", "1e-40", {{"setpoint", 25092, static_cast<double>(1e-40f)}}, {}, nullptr},
        {"3", "3.4e38", {{"setpoint", 25092, static_cast<double>(3.4e38f)}}, {}, nullptr},
        {"3", "abc", {}, {}, kNotANumber},
        {"3", "nan", {}, {}, kNotANumber},
        {"3", "-nan", {}, {}, kNotANumber},
        {"3", "inf", {}, {}, kNotANumber},
        {"3", "0x10", {}, {}, kNotANumber},
        {"3", "12.5x", {}, {}, kNotANumber},
        {"3", "2e", {}, {}, kNotANumber},
        {"3", "1.2.3", {}, {}, kNotANumber},
        {"3", "12,5", {}, {}, "使用了逗号，小数点请用 \".\"（如 12.5），遥调未下发"},
        {"3", "1e39", {}, {}, "超出单精度浮点范围 ±3.40282e+38，遥调未下发"},
        {"3", "-1e999", {}, {}, "超出单精度浮点范围 ±3.40282e+38，遥调未下发"},
        {"3", "1e-50", {}, {}, "太小，单精度浮点只能表示为 0，遥调未下发"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.point) + " = " + c.value);
        Reopen();
        Send(c.point, c.value);
        EXPECT_EQ(master.calls, c.calls);
        EXPECT_EQ(boxes.boxes, c.boxes);
        // From here on everything follows from this: a value that went out starts the countdown
        // and blocks execute, one that did not leaves the dialog as it was.
        const bool sent = !c.calls.empty();
        EXPECT_EQ(dlg->IsCounting(), sent);
        EXPECT_EQ(Execute()->isEnabled(), !sent);
        EXPECT_EQ(Text("countdown"), sent ? Q("0 秒") : QString());
        if (c.refusal) {
            // The line names the text as typed.
            EXPECT_EQ(Text("status"), Q("设定值 \"") + Q(c.value) + Q("\" ") + Q(c.refusal));
        } else {
            EXPECT_EQ(Text("status"), Q(sent ? "执行中..." : "就绪"));
        }
    }
}

// The setpoint seemed to be under way until the master reported that it had not left. The dialog
// must then drop its countdown at once.
TEST_F(DlgYTTest, RefusalBeforeSendingShowsTheMastersReasonAtOnce) {
    Send("3", "1");
    const std::string reason = "链路尚未建立，遥调指令未下发";
    testing::RefuseBeforeSending(CommandKind::Setpoint, reason);
    QCoreApplication::processEvents();
    // For a setpoint the addition names the value as well as the point.
    EXPECT_EQ(Text("status"), QString::fromStdString(reason) + Q("（点号3 设定值1）"));
    EXPECT_FALSE(dlg->IsCounting());
    EXPECT_TRUE(Execute()->isEnabled());
    // Twice the time-out, to show that no wait was left running.
    for (int s = 0; s < 20; ++s) dlg->OnTimerTick();
    EXPECT_TRUE(boxes.boxes.empty());
}

TEST_F(DlgYTTest, UnconfirmedSetpointTimesOutAndMayBeSentAgain) {
    EXPECT_EQ(dlg->windowTitle(), Q("遥调"));
    EXPECT_TRUE(CWndInfo::IsRegistered(VIEW_COMMANDS));
    // With a time-out of 2 the first tick only moves the label and the second ends the wait.
    Send("3", "1", "2");
    dlg->OnTimerTick();
    EXPECT_EQ(Text("countdown"), Q("1 秒"));
    EXPECT_TRUE(boxes.boxes.empty());
    dlg->OnTimerTick();
    EXPECT_FALSE(dlg->IsCounting());
    EXPECT_EQ(boxes.boxes, (std::vector<RecordedBox>{{"遥调超时，请检查!（点号3 设定值1）",
                                                      "超时提示", MessageBoxIcon::Warning}}));
    // After a time-out the status line keeps the full text of the box, so it can still be read
    // once the box is closed.
    EXPECT_EQ(Text("status"), Q("遥调超时，请检查!（点号3 设定值1）"));
    EXPECT_TRUE(Execute()->isEnabled());
    EXPECT_TRUE(dlg->isVisible());
}

TEST_F(DlgYTTest, ConfirmationIsSaidInPlaceAndThePointOfferedAgain) {
    Send("3", "12.5");
    Result(true);
    EXPECT_EQ(Text("status"), Q("遥调执行成功!（点号3 设定值12.5）"));
    EXPECT_TRUE(boxes.boxes.empty());
    EXPECT_TRUE(dlg->isVisible());
    EXPECT_TRUE(CWndInfo::IsRegistered(VIEW_COMMANDS));
    EXPECT_FALSE(dlg->IsCounting());
    // Ready for the next setpoint, the fields free again.
    EXPECT_TRUE(Execute()->isEnabled());
    EXPECT_FALSE(Child<QLineEdit>(*dlg, "value")->isReadOnly());
    // A second setpoint from the same dialog, refused below. The point offered afterwards is
    // therefore 3, the last one that succeeded, and not 4.
    Send("4", "1");
    EXPECT_EQ(master.calls.size(), 2u);
    Result(false);
    Reopen();
    EXPECT_EQ(Child<QLineEdit>(*dlg, "point")->text(), Q("3"));
    // The setpoint's success is stored under its own key, so the remote control still has none.
    EXPECT_EQ(CToolSettings::LoadCommandPoint("remote_control"), -1);
}

// One tick has passed when the refusal arrives, so the wait is stopped in the middle and not at
// its start.
TEST_F(DlgYTTest, RefusalStopsAtOnceAndStaysOpen) {
    Send("3", "12.5");
    dlg->OnTimerTick();
    Result(false);
    EXPECT_FALSE(dlg->IsCounting());
    EXPECT_TRUE(Text("countdown").isEmpty());
    EXPECT_EQ(Text("status"), Q("遥调被拒绝（点号3 设定值12.5）"));
    EXPECT_EQ(boxes.boxes, (std::vector<RecordedBox>{{"遥调被拒绝，请检查!（点号3 设定值12.5）",
                                                      "提示", MessageBoxIcon::Warning}}));
    EXPECT_TRUE(Execute()->isEnabled());
    EXPECT_TRUE(dlg->isVisible());
    // The refusal's box must remain the only one when the time-out would have come.
    for (int s = 0; s < 20; ++s) dlg->OnTimerTick();
    EXPECT_EQ(boxes.boxes.size(), 1u);
}

TEST_F(DlgYTTest, CancelAndEscapeCloseWithoutACommandAndTakeTheWindowBack) {
    // Neither way has anything to withdraw: a setpoint sent without a select is complete once it
    // has left.
    const std::pair<const char*, std::function<void(CDlgYT&)>> ways[] = {
        {"cancel button", [](CDlgYT& d) { d.findChild<QPushButton*>("cancel")->click(); }},
        {"escape", [](CDlgYT& d) { Key(&d, Qt::Key_Escape); }},
    };
    for (const auto& [how, close] : ways) {
        SCOPED_TRACE(how);
        Reopen();
        Send("3", "1");
        close(*dlg);
        EXPECT_EQ(dlg->result(), QDialog::Rejected);
        EXPECT_FALSE(dlg->IsCounting());
        EXPECT_EQ(master.calls.size(), 1u);  // the setpoint only
        EXPECT_FALSE(CWndInfo::IsRegistered(VIEW_COMMANDS));
        EXPECT_FALSE(CWndInfo::IsRegistered(VIEW_COMMANDS));
    }
}

// Enter sends a setpoint from the value field, so a second press while the first is unanswered
// could send it twice.
TEST_F(DlgYTTest, EnterDuringAPendingSetpointDoesNothing) {
    QLineEdit* value = Child<QLineEdit>(*dlg, "value");
    Child<QLineEdit>(*dlg, "point")->setText("3");
    value->setText("1");
    Key(value, Qt::Key_Return);
    EXPECT_EQ(master.calls.size(), 1u);
    Key(value, Qt::Key_Return);
    // On the cancel button too, Enter does nothing while the answer is outstanding, and the dialog
    // stays to show it.
    Key(Child<QPushButton>(*dlg, "cancel"), Qt::Key_Return);
    EXPECT_EQ(master.calls.size(), 1u);
    EXPECT_TRUE(dlg->isVisible());
}

// 32位串 takes 0x and hex digits only, as orvo-cli does, and the field says
// so: "123" is neither read as hex nor as decimal.
TEST_F(DlgYTTest, BitstringFieldTakesOnlyZeroXAndHexDigits) {
    // The hint belongs to the type, so the type is chosen before the hint is checked.
    Child<QComboBox>(*dlg, "type")->setCurrentIndex(3);  // 32位串
    QLineEdit* value = Child<QLineEdit>(*dlg, "value");
    EXPECT_NE(value->toolTip().indexOf(Q("0x")), -1);
    EXPECT_EQ(value->placeholderText(), Q("0x0000FFFF"));
    // The tool tip doubles as the accessible description, giving the required form to those who
    // cannot hover.
    EXPECT_EQ(QAccessible::queryAccessibleInterface(value)->text(QAccessible::Description),
              value->toolTip());
    // One to eight hex digits after 0x are accepted. "0x" has none and "0x123456789" has nine;
    // blanks around the text are ignored.
    const std::pair<const char*, bool> cases[] = {
        {"123", false},         {"FFFF", false}, {"0x", false},
        {"0x123456789", false}, {"0x123", true}, {" 0xffff0000 ", true},
    };
    for (const auto& [text, sent] : cases) {
        SCOPED_TRACE(text);
        Reopen();
        // Chosen again for each new dialog: the checks must not depend on whether an earlier one
        // stored the type.
        Child<QComboBox>(*dlg, "type")->setCurrentIndex(3);
        Send("3", text);
        // Counting starts only when a command went out, so this tells sent from refused.
        EXPECT_EQ(dlg->IsCounting(), sent);
        if (!sent) {
            EXPECT_EQ(Text("status"), Q("设定值 \"") + Q(text).trimmed() +
                                          Q("\" 须为 0x 加 1~8 位十六进制数字（0x00000000 ~ "
                                            "0xFFFFFFFF），命令未下发"));
        }
    }
    // The hint goes with the type.
    Child<QComboBox>(*dlg, "type")->setCurrentIndex(2);
    // Looked up anew, since the field found at the start of the test went with its dialog at the
    // first Reopen.
    EXPECT_TRUE(Child<QLineEdit>(*dlg, "value")->placeholderText().isEmpty());
}

// ---- keyboard and layout of every dialog ----

TEST(DialogLayoutTest, TabFollowsTheVisualOrderAndLargeFontsClipNothing) {
    // One recorder serves all cases, as no command is sent here.
    RecordingMaster master;
    struct Case {
        const char* name;
        std::function<std::unique_ptr<QDialog>()> make;
        const char* first;
        std::vector<std::string> order;
    };
    // qt_spinbox_lineedit is the name Qt gives the editor inside a spin box, which stands in the
    // focus chain next to the box itself. Execute is listed although it is disabled at opening,
    // because the order is read from the chain.
    const Case cases[] = {
        {"remote control",
         [&] { return std::make_unique<CDlgYK>(master); },
         "point",
         {"point", "off", "on", "type", "qu", "timeTag", "direct", "timeout", "select", "execute",
          "cancel"}},
        {"setpoint",
         [&] { return std::make_unique<CDlgYT>(master); },
         "point",
         {"point", "value", "type", "ql", "qt_spinbox_lineedit", "timeTag", "selectFirst",
          "timeout", "execute", "cancel"}},
        {"settings",
         [] { return std::make_unique<CDlgSettings>(); },
         "realtime_parse",
         {"realtime_parse", "save_capture", "capture_folder", "browse_capture_folder",
          "stale_values", "ok", "cancel"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::unique_ptr<QDialog> dialog = c.make();
        EXPECT_EQ(TabOrder(*dialog, dialog->findChild<QWidget*>(c.first)), c.order);

        QFont large = dialog->font();
        // Three times the size makes a label or button with a fixed size show up as too small.
        large.setPointSize(large.pointSize() * 3);
        dialog->setFont(large);
        // Shown only after the font has changed, so the layout is computed for the large one.
        dialog->show();
        QCoreApplication::processEvents();
        for (QWidget* w : dialog->findChildren<QWidget*>()) {
            // Line edits scroll a long text, so their width says nothing about clipping.
            if (!w->isVisible() || qobject_cast<QLineEdit*>(w) != nullptr) continue;
            if (!(qobject_cast<QLabel*>(w) || qobject_cast<QAbstractButton*>(w))) continue;
            SCOPED_TRACE(w->objectName().toStdString() + " " +
                         qobject_cast<QWidget*>(w)->accessibleName().toStdString());
            // minimumSizeHint follows from the font and the text; a widget smaller than that cuts
            // off its text.
            EXPECT_GE(w->width(), w->minimumSizeHint().width());
            EXPECT_GE(w->height(), w->minimumSizeHint().height());
        }
    }
}

// ---- tool settings ----

class DlgSettingsTest : public test::ConfigFixture {};

TEST_F(DlgSettingsTest, ShowsTheStoredSettingAndOkStoresIt) {
    struct Case {
        const char* file;  // nullptr: no file (nor folder)
        bool shown;
    };
    // A missing file and one that is not JSON both give the default, which is on. The numbers 0
    // and 1 are taken as off and on.
    const Case cases[] = {
        {nullptr, true},
        {"{ \"realtime_parse\" : 0 }", false},
        {"{ \"realtime_parse\" : 1 }", true},
        {"not json", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file ? c.file : "(none)");
        // Removes the folder as well, so the first case starts without either and OK has to manage
        // with that.
        std::filesystem::remove_all(dir_);
        if (c.file) {
            std::filesystem::create_directories(dir_);
            WriteFile("settings.json", c.file);
        }
        // Set against the default and most cases, so a box that copied this switch instead of
        // reading the file would be noticed.
        CConfigMgr::Instance().ParseFlag = false;
        CDlgSettings dialog;
        EXPECT_EQ(dialog.windowTitle(), Q("工具设置"));
        auto* box = Child<QCheckBox>(dialog, "realtime_parse");
        EXPECT_EQ(box->text(), Q("实时解析报文"));
        EXPECT_EQ(box->isChecked(), c.shown);  // the file, not the switch (false)

        Child<QPushButton>(dialog, "ok")->click();
        EXPECT_EQ(dialog.result(), QDialog::Accepted);
        // OK writes both places: the switch the running program looks at, and the file that the
        // next line reads back.
        EXPECT_EQ(CConfigMgr::Instance().ParseFlag, c.shown);
        EXPECT_EQ(CToolSettings::LoadSetting(), c.shown);
    }
}

TEST_F(DlgSettingsTest, TheCaptureSettingIsShownAndOkStoresItWithItsFolder) {
    // save_capture is absent and counts as off, while the folder is still shown.
    WriteFile("settings.json", R"({"realtime_parse":true,"capture_folder":"/srv/caps"})");
    CDlgSettings dialog;
    auto* save = Child<QCheckBox>(dialog, "save_capture");
    auto* folder = Child<QLineEdit>(dialog, "capture_folder");
    EXPECT_EQ(save->text(), Q("保存报文捕获文件"));
    EXPECT_EQ(save->accessibleName(), Q("保存报文捕获文件"));
    EXPECT_FALSE(folder->accessibleName().isEmpty());
    EXPECT_FALSE(save->isChecked());
    EXPECT_EQ(folder->text(), Q("/srv/caps"));
    EXPECT_FALSE(folder->isEnabled());  // the folder matters only when saving
    save->setChecked(true);
    EXPECT_TRUE(folder->isEnabled());
    // The blanks at both ends are dropped on storing, and the name with Chinese characters has to
    // survive the trip through the file.
    folder->setText(Q(" /srv/抓包 "));
    Child<QPushButton>(dialog, "ok")->click();
    const CaptureSetting stored = CToolSettings::LoadCaptureSetting();
    EXPECT_TRUE(stored.save);
    EXPECT_EQ(stored.folder, "/srv/抓包");
    // This setting was not touched in the dialog, and saving the others must keep it.
    EXPECT_TRUE(CToolSettings::LoadSetting());
}

TEST_F(DlgSettingsTest, TheStaleValuesChoiceIsShownAndOkStoresIt) {
    // save_capture is in the file only to see that it survives a change of the other setting.
    WriteFile("settings.json", R"({"stale_values":"clear","save_capture":true})");
    CDlgSettings dialog;
    auto* stale = Child<QComboBox>(dialog, "stale_values");
    EXPECT_EQ(stale->currentText(), Q("清空"));
    // Chosen by its text, so the order of the items may change. A text that is not found would
    // give -1 and leave the list without a choice.
    stale->setCurrentIndex(stale->findText(Q("显示为灰色，直到刷新")));
    Child<QPushButton>(dialog, "ok")->click();
    EXPECT_EQ(CToolSettings::LoadStaleValues(), StaleValues::Grey);
    EXPECT_TRUE(CToolSettings::LoadCaptureSetting().save) << "the other settings stay";
}

TEST_F(DlgSettingsTest, BrowseChoosesTheCaptureFolderThroughTheFileDialog) {
    // Saving is on, because the browse button is disabled otherwise.
    WriteFile("settings.json", R"({"save_capture":true,"capture_folder":"/srv/caps"})");
    CDlgSettings dialog;
    auto* folder = Child<QLineEdit>(dialog, "capture_folder");
    auto* browse = Child<QPushButton>(dialog, "browse_capture_folder");
    EXPECT_FALSE(browse->accessibleName().isEmpty());
    ASSERT_TRUE(browse->isEnabled());

    struct Case {
        const char* answer;  // empty: the operator cancels
        const char* startsIn;
        const char* shown;
    };
    // Both cases use the same dialog: the second starts in the folder the first one chose, and
    // cancelling it leaves that folder in place.
    const Case cases[] = {{"/data/抓包", "/srv/caps", "/data/抓包"},
                          {"", "/data/抓包", "/data/抓包"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.answer);
        std::vector<FileDialogRequest> asked;
        // The presenter takes the place of the file dialog: it notes the request and gives the
        // answer of the case.
        const FileDialogPresenter previous =
            SetFileDialogPresenter([&](QWidget*, const FileDialogRequest& r) {
                asked.push_back(r);
                return Q(c.answer);
            });
        browse->click();
        // Put back before the first ASSERT, so a failure cannot leave behind a presenter that
        // refers to this turn's variables.
        SetFileDialogPresenter(previous);
        ASSERT_EQ(asked.size(), 1u);
        EXPECT_TRUE(asked[0].folder);
        EXPECT_FALSE(asked[0].save);
        // When a folder is asked for, the field for the file name carries the folder to start in.
        EXPECT_EQ(asked[0].fileName, Q(c.startsIn));
        EXPECT_EQ(folder->text(), Q(c.shown));
    }
    Child<QPushButton>(dialog, "ok")->click();
    EXPECT_EQ(CToolSettings::LoadCaptureSetting().folder, "/data/抓包");

    // Without saving there is no folder to choose.
    CDlgSettings again;
    Child<QCheckBox>(again, "save_capture")->setChecked(false);
    EXPECT_FALSE(Child<QPushButton>(again, "browse_capture_folder")->isEnabled());
}

TEST_F(DlgSettingsTest, CancelChangesNeitherTheFileNorTheSwitch) {
    WriteFile("settings.json", "{ \"realtime_parse\" : true }");
    // Off, while the file says on, so that a change of either by the cancelled dialog would be
    // seen.
    CConfigMgr::Instance().ParseFlag = false;
    CDlgSettings dialog;
    auto* box = Child<QCheckBox>(dialog, "realtime_parse");
    box->setChecked(false);
    Child<QPushButton>(dialog, "cancel")->click();
    EXPECT_EQ(dialog.result(), QDialog::Rejected);
    EXPECT_FALSE(CConfigMgr::Instance().ParseFlag);
    // Compared character by character: even writing the same setting back could alter the unusual
    // blanks before the colon.
    EXPECT_EQ(ReadFile(Path("settings.json")), "{ \"realtime_parse\" : true }");
}

// ---- end to end: the 104 master and the in-process outstation ----

class DialogEndToEndTest : public test::MasterFixture {
protected:
    // The master's answers are posted as events, which the dialog receives only when Qt's loop
    // runs. Each turn runs it before asking whether the wait is over.
    bool Pump(const std::function<bool()>& done) {
        return PumpUntil([&] {
            QCoreApplication::processEvents();
            return done();
        });
    }

    // The information object address of a command the outstation received.
    static uint32_t Ioa(const std::vector<uint8_t>& frame) {
        // Six octets of frame header and six of type, count, cause, originator and common address
        // come first, then the address with its low octet first. 06 60 00 is 0x6006 = 24582.
        return frame[12] | (frame[13] << 8) | (frame[14] << 16);
    }

    test::TempConfig config;  // the points the dialogs remember
    MessageBoxRecorder boxes;
};

TEST_F(DialogEndToEndTest, SelectThenExecuteThroughTheMaster) {
    StartSim();
    StartMaster();
    BringUp();
    CDlgYK dlg(*master_);
    dlg.show();
    Child<QLineEdit>(dlg, "point")->setText("5");
    Child<QRadioButton>(dlg, "on")->setChecked(true);
    Child<QPushButton>(dlg, "select")->click();
    // Waits for the outstation's confirmation, the only thing here that enables execute.
    ASSERT_TRUE(Pump([&] { return Child<QPushButton>(dlg, "execute")->isEnabled(); }));
    EXPECT_EQ(Child<QLabel>(dlg, "status")->text(), Q("已预置 点号5 合，剩余 10 秒"));

    Child<QPushButton>(dlg, "execute")->click();
    ASSERT_TRUE(Pump(
        [&] { return Child<QLabel>(dlg, "status")->text() == Q("遥控执行成功!（点号5 合）"); }));
    EXPECT_TRUE(boxes.boxes.empty());
    EXPECT_TRUE(Child<QPushButton>(dlg, "select")->isEnabled());
    // Type 45 is the single command. Counting its frames also shows that nothing was sent twice.
    const auto commands = SentIFrames(45);
    ASSERT_EQ(commands.size(), 2u);
    EXPECT_EQ(Ioa(commands[0]), 24582u);
    EXPECT_EQ(commands[0][15], 0x81);  // select, close
    EXPECT_EQ(commands[1][15], 0x01);  // execute, close
    dlg.reject();
    EXPECT_FALSE(CWndInfo::IsRegistered(VIEW_COMMANDS));
}

TEST_F(DialogEndToEndTest, SetpointThroughTheMaster) {
    StartSim();
    StartMaster();
    BringUp();
    CDlgYT dlg(*master_);
    dlg.show();
    Child<QLineEdit>(dlg, "point")->setText("3");
    Child<QLineEdit>(dlg, "value")->setText("12.5");
    Child<QPushButton>(dlg, "execute")->click();
    ASSERT_TRUE(Pump([&] {
        return Child<QLabel>(dlg, "status")->text() == Q("遥调执行成功!（点号3 设定值12.5）");
    }));
    EXPECT_TRUE(boxes.boxes.empty());
    const auto commands = SentIFrames(50);
    ASSERT_EQ(commands.size(), 1u);
    EXPECT_EQ(Ioa(commands[0]), 25092u);
    float value = 0;
    // The value follows the object address, at octet 15, low octet first as on the host. It is
    // copied because the position in the frame is not aligned for a float.
    std::memcpy(&value, &commands[0][15], sizeof value);
    EXPECT_EQ(value, 12.5f);
}

// A select ends with its connection: the dialog returns to 预置 with the
// master's reason, and its 取消 sends nothing on the next connection.
TEST_F(DialogEndToEndTest, ASelectEndsWithItsConnection) {
    StartSim();
    StartMaster();
    BringUp();
    CDlgYK dlg(*master_);
    dlg.show();
    Child<QLineEdit>(dlg, "point")->setText("5");
    Child<QPushButton>(dlg, "select")->click();
    // The select has to be confirmed before the connection drops, so that there is one to lose.
    ASSERT_TRUE(Pump([&] { return Child<QPushButton>(dlg, "execute")->isEnabled(); }));

    sim_->CloseConnection();
    ASSERT_TRUE(Pump([&] { return Child<QPushButton>(dlg, "select")->isEnabled(); }));
    EXPECT_FALSE(Child<QPushButton>(dlg, "execute")->isEnabled());
    // The master's reason stands alone here, without a point added by the dialog.
    EXPECT_EQ(Child<QLabel>(dlg, "status")->text(), Q("连接已断开，遥控预置已失效，请重新预置"));
    // What was selected is free again: a new select may name another point.
    EXPECT_FALSE(Child<QLineEdit>(dlg, "point")->isReadOnly());
    EXPECT_TRUE(Child<QRadioButton>(dlg, "on")->isEnabled());
    EXPECT_FALSE(dlg.IsCounting());

    // Moves the fixture's clock a millisecond past t0, which is in seconds, so the master connects
    // again without real waiting.
    clock_.Advance(master_->Params().t0 * 1000 + 1);
    ASSERT_TRUE(Pump([&] { return LinkActive(); }));
    // The select from the old connection is removed from the record, so whatever is found below
    // was sent on the new one.
    sim_->ClearReceived();
    Child<QPushButton>(dlg, "cancel")->click();
    // The absence of a frame cannot be waited for; a few turns give one the chance to arrive.
    Turn(5);
    EXPECT_TRUE(SentIFrames(45).empty());
}

TEST_F(DialogEndToEndTest, RefusedSelectEndsTheWaitAtOnce) {
    // This local config is the outstation's and hides the fixture's member of the same name, which
    // holds the settings.
    sim::Iec104OutstationConfig config;
    config.selectReply = sim::SimReply::Refuse;
    StartSim(config);
    StartMaster();
    BringUp();
    CDlgYK dlg(*master_);
    dlg.show();
    Child<QLineEdit>(dlg, "point")->setText("5");
    Child<QPushButton>(dlg, "select")->click();
    // Ends as soon as the refusal is shown, with no tick of the countdown needed.
    ASSERT_TRUE(Pump([&] { return !boxes.boxes.empty(); }));
    EXPECT_EQ(boxes.boxes.front().text, "遥控被拒绝，请检查!（点号5 分）");
    EXPECT_FALSE(dlg.IsCounting());
    EXPECT_EQ(Child<QLabel>(dlg, "status")->text(), Q("遥控被拒绝（点号5 分）"));
    EXPECT_EQ(master_->ControlStateNow(), CONTROL_IDLE);

    // A new select goes out at once.
    Child<QPushButton>(dlg, "select")->click();
    // Two frames in all, the refused select and this one, which the idle master let through.
    EXPECT_TRUE(Pump([&] { return SentIFrames(45).size() == 2; }));
}

// Closing the remote control dialog in any way with a select outstanding
// deselects the point at the device (cause 8), and the next dialog's select
// goes out at once; its 取消 deselects that one in turn. A select that timed
// out no longer exists: nothing is deselected for it.
TEST_F(DialogEndToEndTest, ClosingWithASelectOutstandingDeselectsAtTheDevice) {
    // Again the outstation's configuration and not the fixture's settings.
    sim::Iec104OutstationConfig config;
    config.selectReply = sim::SimReply::Silent;  // confirmed below where a case wants it
    StartSim(config);
    StartMaster();
    BringUp();
    // The addresses deselected so far, in the order sent. Octet 8 is the cause, masked to drop the
    // P/N and test bits, and 8 is deactivation.
    auto deactivations = [&] {
        std::vector<uint32_t> ioas;
        for (const auto& f : SentIFrames(45)) {
            if ((f[8] & 0x3F) == 8) ioas.push_back(Ioa(f));
        }
        return ioas;
    };
    // Returns once one more command frame has reached the outstation. Closing earlier would leave
    // it open whether the select had been sent at all.
    auto select = [&](CDlgYK& dlg, const char* point) {
        dlg.show();
        Child<QLineEdit>(dlg, "point")->setText(point);
        const size_t before = SentIFrames(45).size();
        Child<QPushButton>(dlg, "select")->click();
        return Pump([&] { return SentIFrames(45).size() == before + 1; });
    };
    struct Way {
        const char* how;
        bool confirmed;
        std::function<void(CDlgYK&)> close;
        bool deselects = true;
    };
    // The last way differs from the rest: its select is ended by the time-out first, so the cancel
    // that follows has nothing left to deselect.
    const Way ways[] = {
        {"escape, select sent", false, [](CDlgYK& d) { Key(&d, Qt::Key_Escape); }},
        {"escape, select confirmed", true, [](CDlgYK& d) { Key(&d, Qt::Key_Escape); }},
        {"close box", true, [](CDlgYK& d) { d.close(); }},
        {"cancel button", true, [](CDlgYK& d) { Child<QPushButton>(d, "cancel")->click(); }},
        {"cancel after the select timed out", false,
         [](CDlgYK& d) {
             // Ten ticks are the time-out the dialog opens with.
             for (int s = 0; s < 10; ++s) d.OnTimerTick();
             Child<QPushButton>(d, "cancel")->click();
         },
         false},
    };
    // Each way uses another point, so the address of a deselect tells which dialog's select it
    // belongs to.
    uint32_t point = 1;
    for (const Way& way : ways) {
        SCOPED_TRACE(way.how);
        // The record grows through all the ways, so each is judged by what it adds.
        const size_t before = deactivations().size();
        {
            CDlgYK dlg(*master_);
            const std::string text = std::to_string(point);
            ASSERT_TRUE(select(dlg, text.c_str()));
            if (way.confirmed) {
                const uint32_t ioa = 24577 + point;
                // The confirmation the silent outstation does not give, written by hand: type 45,
                // cause 7, the address low octet first, and 0x80 for select with off. Point 2 is
                // 24579 = 0x6003, sent as 03 60 00.
                sim_->SendAsdu({0x2D, 0x01, 0x07, 0x00, 0x01, 0x00, static_cast<uint8_t>(ioa),
                                static_cast<uint8_t>(ioa >> 8), 0x00, 0x80});
                ASSERT_TRUE(Pump([&] { return Child<QPushButton>(dlg, "execute")->isEnabled(); }));
            }
            way.close(dlg);
            EXPECT_FALSE(dlg.isVisible());
            if (way.deselects) {
                ASSERT_TRUE(Pump([&] { return deactivations().size() == before + 1; }));
                // The deselect has to name the point that was selected.
                EXPECT_EQ(deactivations().back(), 24577 + point);
            }
            EXPECT_EQ(master_->ControlStateNow(), CONTROL_IDLE);
        }
        // A reopened dialog selects at once, and its 取消 deselects again.
        // Frames go out in order: once this deselect is seen, any for the
        // closed dialog's select has been seen too.
        const size_t closed = way.deselects ? 1 : 0;
        CDlgYK again(*master_);
        ASSERT_TRUE(select(again, "100"));
        Child<QPushButton>(again, "cancel")->click();
        // Waits for at least the expected number, and the exact comparison after it then reveals
        // one too many.
        ASSERT_TRUE(Pump([&] { return deactivations().size() >= before + closed + 1; }));
        EXPECT_EQ(deactivations().size(), before + closed + 1);
        // 24577 + 100 = 24677, a point none of the ways uses.
        EXPECT_EQ(deactivations().back(), 24677u);
        // The master would report this line if the closed dialog's select still occupied it.
        EXPECT_FALSE(HasLine("遥控状态忙,请稍后重试"));
        ++point;
    }
}

}  // namespace
}  // namespace orvo::gui
