// The message view driven through the registry as the masters drive it.

#include "views/logger_view.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QScrollBar>
#include <QTest>
#include <QToolBar>
#include <cerrno>
#include <fstream>
#include <memory>

#include "config/tool_settings.h"
#include "platform/error_text.h"
#include "runtime/config_mgr.h"
#include "views/line_view.h"
#include "views/log_export.h"
#include "views/resource_ids.h"
#include "views/views_fixture.h"

namespace orvo::gui {
namespace {

using testing::PostedLine;

// Drives the view through the same posting calls the program uses and reads the result back from
// its line store. Posting only queues a line, so a test runs the event loop with Process() before
// it looks at Lines().
class LoggerViewTest : public testing::ViewsFixture {
protected:
    // Walks the half-open range from FirstLine() to EndLine(), since the numbers need not begin at
    // zero once old lines have been shed. Each line is copied out of the store, so the result
    // stays valid when the view changes afterwards.
    static std::vector<std::string> Lines(const CLoggerView& view) {
        const CLineStore& store = view.TextView()->Store();
        std::vector<std::string> lines;
        for (uint64_t l = store.FirstLine(); l < store.EndLine(); ++l)
            lines.emplace_back(store.Line(l));
        return lines;
    }

    // The default colour suits the tests that look at text alone; those that check colours pass
    // their own.
    static void Post(const std::string& text, int32_t colour = COLOR_RED) {
        CWndInfo::PostFrameText(text, colour);
    }

    // Selects within one line. Columns count UTF-8 bytes, not characters, and the end is
    // exclusive: column 6 with length 2 covers bytes 6 and 7.
    static void Select(CLoggerView& view, uint64_t line, uint32_t column, size_t length) {
        view.TextView()->SetSelection({line, column},
                                      {line, column + static_cast<uint32_t>(length)});
    }

    static std::string Selected(const CLoggerView& view) { return view.TextView()->SelectedText(); }
};

TEST_F(LoggerViewTest, LinesAppearInOrderAndColourWithTheNewestShown) {
    {
        // The view lives in an inner scope so that its destructor has run before the last check,
        // which expects the message view to count as closed again.
        CLoggerView view;
        EXPECT_TRUE(CWndInfo::IsMessageViewOpen());
        EXPECT_EQ(view.windowTitle().toStdString(), "报文窗口");
        view.resize(600, 200);
        view.show();

        Post("[12:00:00.000] --> 68 04 07 00 00 00", COLOR_BLUE);
        Post("[12:00:00.010] <-- 68 04 0B 00 00 00", COLOR_RED);
        // The flag belongs to a process-wide singleton, so it is raised just for this post and
        // lowered again before anything else runs.
        CConfigMgr::Instance().ParseFlag = true;
        CWndInfo::PostParseText("浮点遥测: \r\n遥测点号[0]=1.000 \r\n", COLOR_BLACK);
        CConfigMgr::Instance().ParseFlag = false;
        CWndInfo::PostToView(VIEW_MESSAGES, WM_FRAME_TEXT, 0, 0);  // nothing to show
        Process();
        // Decoded text is split at each CRLF. Two line ends give three pieces, the last one empty,
        // so two frame lines and one decoded text make five lines. The trailing spaces are kept.
        EXPECT_EQ(Lines(view), (std::vector<std::string>{"[12:00:00.000] --> 68 04 07 00 00 00",
                                                         "[12:00:00.010] <-- 68 04 0B 00 00 00",
                                                         "浮点遥测: ", "遥测点号[0]=1.000 ", ""}));
        const CLineStore& store = view.TextView()->Store();
        EXPECT_EQ(store.ColourOf(0), uint32_t(COLOR_BLUE));
        EXPECT_EQ(store.ColourOf(1), uint32_t(COLOR_RED));
        EXPECT_EQ(store.ColourOf(3), uint32_t(COLOR_BLACK));

        // Scrolled up, the next line takes the operator back to the bottom.
        for (int i = 0; i < 500; ++i) Post("line " + std::to_string(i));
        Process();
        CLineView* text = view.TextView();
        text->ScrollToLine(0);
        Post("newest");
        Process();
        // The first visible line plus the number of visible lines equals the exclusive end exactly
        // when the view stands at its bottom.
        EXPECT_EQ(text->TopLine() + static_cast<uint64_t>(text->VisibleLines()), store.EndLine());
    }
    EXPECT_FALSE(CWndInfo::IsMessageViewOpen());
}

// What arrives during a pause is left out for good: a resume does not replay it, but puts one line
// in its place.
TEST_F(LoggerViewTest, LinesPostedWhilePausedNeverAppear) {
    CLoggerView view;
    QAction* resume = view.Action(ids::ID_MSG_RESUME);
    QAction* pause = view.Action(ids::ID_MSG_PAUSE);
    // Builds a new menu on each call, because the enabled states are wanted as they are at that
    // moment. With no parent given, the caller owns the menu, hence the unique_ptr.
    auto menuStates = [&] {
        std::unique_ptr<QMenu> menu(view.CreateContextMenu(nullptr));
        std::vector<std::pair<std::string, bool>> items;
        for (QAction* a : menu->actions())
            items.emplace_back(a->isSeparator() ? "-" : a->text().toStdString(), a->isEnabled());
        return items;
    };
    using Items = std::vector<std::pair<std::string, bool>>;

    EXPECT_FALSE(resume->isEnabled());
    EXPECT_TRUE(pause->isEnabled());
    EXPECT_EQ(menuStates(), (Items{{"停止刷新", true},
                                   {"启动刷新", false},
                                   {"-", true},
                                   {"清空报文", true},
                                   {"复制全部报文", true}}));

    Post("before");
    Process();
    pause->trigger();
    EXPECT_TRUE(resume->isEnabled());
    EXPECT_FALSE(pause->isEnabled());
    EXPECT_EQ(menuStates()[0], (std::pair<std::string, bool>{"停止刷新", false}));
    EXPECT_EQ(menuStates()[1], (std::pair<std::string, bool>{"启动刷新", true}));
    Post("while paused 1");
    // Delivers the first line during the pause, while the second is left in the queue, so both
    // ways of missing a line are covered.
    Process();
    Post("while paused 2");  // still pending when the operator resumes
    resume->trigger();
    Process();
    Post("after");
    Process();
    // The three lines are "before", the mark for the pause, and "after". The mark contains the
    // current time, so its text is left to the next test, which fixes the clock.
    ASSERT_EQ(Lines(view).size(), 3u);
    EXPECT_EQ(Lines(view)[0], "before");
    EXPECT_EQ(Lines(view)[2], "after");
}

TEST_F(LoggerViewTest, AResumeMarksTheLinesNotShownAndWhenTheyCame) {
    platform::LocalTimeValue now{2026, 12, 18, 5, 9, 30, 0, 0};
    // The source reads the local variable by reference, so a later change to now.second moves the
    // clock the view sees.
    platform::SetLocalTimeSource([&] { return now; });
    CLoggerView view(1000, 1 << 20);
    view.resize(1200, 300);
    view.show();
    QLabel* paused = view.PausedLabel();
    ASSERT_NE(paused, nullptr);
    EXPECT_FALSE(paused->isVisible());

    // A resume with nothing missed adds nothing.
    view.Action(ids::ID_MSG_PAUSE)->trigger();
    Process();
    EXPECT_TRUE(paused->isVisible());
    EXPECT_EQ(paused->text().toStdString(), "暂停中，0 行未显示");
    view.Action(ids::ID_MSG_RESUME)->trigger();
    Process();
    EXPECT_TRUE(Lines(view).empty());
    EXPECT_FALSE(paused->isVisible());

    // Shown before the pause, so it must not enter the count or the time range of the mark.
    Post("[2026-12-18 09:29:59.500] --> 68 04 43 00 00 00");
    Process();
    view.Action(ids::ID_MSG_PAUSE)->trigger();
    // A decoded text of two lines counts both, dated when it came; a frame
    // line carries its own time.
    Post("浮点遥测: \r\n遥测点号[0]=1.000 ");
    // Delivered while the clock still stands at 09:30:00, which becomes the start of the range
    // because the decoded text has no time of its own.
    Process();
    EXPECT_EQ(paused->text().toStdString(), "暂停中，2 行未显示");
    // The clock moves on to 09:30:45, but the frame posted next is stamped 09:30:44.900. The mark
    // must end with the stamp, which shows that a line's own time wins over its time of arrival.
    now.second = 45;
    Post("[2026-12-18 09:30:44.900] <-- 68 04 83 00 00 00");  // pending at the resume
    view.Action(ids::ID_MSG_RESUME)->trigger();
    // Posted after the resume but before the event loop runs, so it shares the queue with a line
    // that belongs to the pause. The order of posting decides: the earlier one is counted, this
    // one is shown.
    Post("[2026-12-18 09:30:46.000] --> 68 04 43 00 00 00");
    Process();
    // Two decoded lines and one pending frame make the three lines in the mark, which stands
    // between the last line before the pause and the first one after it.
    EXPECT_EQ(Lines(view), (std::vector<std::string>{
                               "[2026-12-18 09:29:59.500] --> 68 04 43 00 00 00",
                               "继续显示报文：暂停期间 3 行未显示 (2026-12-18 09:30:00.000 至 "
                               "2026-12-18 09:30:44.900)",
                               "[2026-12-18 09:30:46.000] --> 68 04 43 00 00 00"}));
    EXPECT_EQ(view.TextView()->Store().ColourOf(1), uint32_t(COLOR_GREEN));
    EXPECT_FALSE(paused->isVisible());

    // The saved file holds the mark too.
    answers_.push_back(QString::fromStdString(Path("saved.txt")));
    view.Action(ids::ID_MSG_SAVE)->trigger();
    view.Export()->Finish();
    EXPECT_NE(ReadFile(Path("saved.txt")).find("暂停期间 3 行未显示"), std::string::npos);
}

TEST_F(LoggerViewTest, FindStepsThroughMatchesOfTheSelectionAndWrapsOnce) {
    CLoggerView view;
    view.show();
    // Qt reports a focus widget only for the active window, so the focus checks below depend on
    // this call.
    QApplication::setActiveWindow(&view);
    QAction* find = view.Action(ids::ID_MSG_FIND);
    // Without a selection the find field takes the focus; no box stops the operator.
    find->trigger();
    EXPECT_TRUE(Boxes().empty());
    EXPECT_EQ(QApplication::focusWidget(), view.FindField());

    for (const char* l : {"68 0E aa", "xx AA yy", "zz aA"}) Post(l);
    Process();
    Select(view, 0, 6, 2);  // "aa"
    const struct {
        LinePos begin;
        size_t boxes;
    } steps[] = {
        {{1, 3}, 0},  // ignoring case, forward from the end of the selection
        {{2, 3}, 0},
        {{0, 6}, 0},  // wrapped to the start
        {{1, 3}, 0},
    };
    // The first step takes its needle from the selection. Each hit is then selected itself, with
    // other capitals ("AA", "aA"), yet the remembered text must stay "aa", as checked after the
    // loop.
    for (const auto& s : steps) {
        find->trigger();
        EXPECT_EQ(view.TextView()->SelectionStart(), s.begin);
        EXPECT_EQ(view.TextView()->SelectionEnd(), (LinePos{s.begin.line, s.begin.column + 2}));
        EXPECT_EQ(Boxes().size(), s.boxes);
    }
    EXPECT_EQ(view.SearchText(), "aa");

    // The only occurrence selected: the search from its end fails, the one
    // from the start finds it again, and it stays selected.
    Select(view, 0, 0, 5);  // "68 0E"
    find->trigger();
    EXPECT_EQ(Selected(view), "68 0E");
    EXPECT_TRUE(Boxes().empty());

    Select(view, 1, 0, 2);  // "xx" replaces the remembered text
    find->trigger();
    EXPECT_EQ(view.SearchText(), "xx");
    EXPECT_EQ(Selected(view), "xx");

    // Clearing removes the lines and the selection but not the remembered text, so the next find
    // still looks for "xx". It finds nothing, and must neither open a box nor select anything.
    view.OnClear();
    Post("nothing here");
    Process();
    find->trigger();
    EXPECT_TRUE(Boxes().empty());
    EXPECT_FALSE(view.TextView()->HasSelection());
}

TEST_F(LoggerViewTest, TheFindFieldSearchesAsTypedCountsStepsAndMarksTheMatches) {
    CLoggerView view;
    view.resize(700, 300);
    view.show();
    QApplication::setActiveWindow(&view);
    QLineEdit* field = view.FindField();
    QLabel* count = view.FindCountLabel();
    ASSERT_NE(field, nullptr);
    EXPECT_FALSE(field->accessibleName().isEmpty());
    EXPECT_FALSE(count->accessibleName().isEmpty());

    for (const char* l : {"68 04 43 00", "M_ME_NC_1 cot=3 ioa=1001", "M_SP_NA_1 cot=20",
                          "68 0E 00 02", "m_me_nc_1 cot=3 ioa=1002"}) {
        Post(l);
    }
    Process();
    CLineView* text = view.TextView();
    // An empty selection places the caret, and the search as typed starts from there rather than
    // from the top.
    text->SetSelection({2, 0}, {2, 0});  // the caret in the middle

    // Typed: searched from the caret, case ignored, counted over every line.
    QTest::keyClicks(field, "m_me");
    EXPECT_EQ(text->SelectionStart(), (LinePos{4, 0}));
    EXPECT_EQ(count->text().toStdString(), "2 处匹配");
    // The match under the caret grows with the needle.
    QTest::keyClicks(field, "_nc_1 cot=3 ioa=100");
    EXPECT_EQ(text->SelectionStart(), (LinePos{4, 0}));
    EXPECT_EQ(Selected(view), "m_me_nc_1 cot=3 ioa=100");

    // Every match on screen is marked.
    field->setText("cot=");
    EXPECT_EQ(count->text().toStdString(), "3 处匹配");
    std::vector<LinePos> marked;
    for (const LineMatch& m : text->VisibleMatches()) marked.push_back(m.begin);
    // The marks include the match that is also selected, and they come in line order.
    EXPECT_EQ(marked, (std::vector<LinePos>{{1, 10}, {2, 10}, {4, 10}}));
    EXPECT_EQ(text->SelectionStart(), (LinePos{4, 10}));

    // Enter and F3 step forward and wrap, Shift+F3 backward and wrap.
    const struct {
        int key;
        Qt::KeyboardModifiers modifiers;
        LinePos begin;
    } steps[] = {
        {Qt::Key_Return, Qt::NoModifier, {1, 10}}, {Qt::Key_F3, Qt::NoModifier, {2, 10}},
        {Qt::Key_F3, Qt::ShiftModifier, {1, 10}},  {Qt::Key_F3, Qt::ShiftModifier, {4, 10}},
        {Qt::Key_F3, Qt::ShiftModifier, {2, 10}},
    };
    for (const auto& s : steps) {
        QTest::keyClick(field, static_cast<Qt::Key>(s.key), s.modifiers);
        EXPECT_EQ(text->SelectionStart(), s.begin) << s.key;
        EXPECT_EQ(Selected(view), "cot=");
    }
    // F3 also works from the text itself.
    text->setFocus();
    QTest::keyClick(text, Qt::Key_F3);
    EXPECT_EQ(text->SelectionStart(), (LinePos{4, 10}));

    field->setText("absent");
    EXPECT_EQ(count->text().toStdString(), "无匹配");
    EXPECT_TRUE(text->VisibleMatches().empty());
    EXPECT_TRUE(Boxes().empty());

    // Escape returns to the view.
    field->setFocus();
    QTest::keyClick(field, Qt::Key_Escape);
    EXPECT_EQ(QApplication::focusWidget(), text);
    // An empty field means no search at all: the count goes blank instead of saying that nothing
    // matched, and the highlight is removed.
    field->clear();
    EXPECT_TRUE(count->text().isEmpty());
    EXPECT_TRUE(text->Highlight().empty());
}

TEST_F(LoggerViewTest, TheParseButtonIsTheRealtimeParsingSwitch) {
    WriteFile(Path("settings.json"), R"({"realtime_parse":false})");
    // Has to run before the view is built, so that the button starts out from the stored setting,
    // here off.
    CToolSettings::ApplyAtStart(false);
    CLoggerView view;
    QAction* parse = view.ParseSwitch();
    ASSERT_NE(parse, nullptr);
    EXPECT_TRUE(view.ToolBar()->actions().contains(parse));
    EXPECT_FALSE(view.ToolBar()->actions().contains(view.Action(ids::ID_MSG_COPY)));
    EXPECT_EQ(parse->text().toStdString(), "解析报文");
    EXPECT_TRUE(parse->isCheckable());
    EXPECT_FALSE(parse->isChecked());

    // On: the masters' decoded text reaches the view, and the setting is stored.
    parse->trigger();
    EXPECT_TRUE(CConfigMgr::Instance().ParseFlag);
    EXPECT_TRUE(CToolSettings::LoadSetting());
    // Here the flag is not raised by hand as in the other tests: the button has done it, and that
    // is what lets the decoded text through.
    CWndInfo::PostParseText("浮点遥测: ", COLOR_BLACK);
    Process();
    EXPECT_EQ(Lines(view), std::vector<std::string>{"浮点遥测: "});

    // Changed elsewhere (the settings dialog): the button follows when told.
    CToolSettings::SaveSetting(false);
    view.SyncParseSwitch();
    EXPECT_FALSE(parse->isChecked());
    EXPECT_FALSE(CToolSettings::LoadSetting());
}

TEST_F(LoggerViewTest, CopyTakesTheSelectionOrEverythingAndLeavesTheCaret) {
    CLoggerView view;
    Post("first line");
    Post("second line");
    Process();
    QClipboard* clipboard = QGuiApplication::clipboard();

    Select(view, 1, 0, 6);
    view.Action(ids::ID_MSG_COPY)->trigger();
    // Waits for the export to complete; until then the clipboard need not hold the text.
    view.Export()->Finish();
    EXPECT_EQ(clipboard->text().toStdString(), "second");

    // A caret without a selection means copy everything. The view must not select all its text to
    // do so, because the operator would lose the caret.
    view.TextView()->SetSelection({0, 5}, {0, 5});
    view.Action(ids::ID_MSG_COPY)->trigger();
    view.Export()->Finish();
    // On the clipboard a single line feed stands between lines and none after the last, whereas a
    // saved file ends each line with CRLF.
    EXPECT_EQ(clipboard->text().toStdString(), "first line\nsecond line");
    EXPECT_FALSE(view.TextView()->HasSelection());
    EXPECT_EQ(view.TextView()->SelectionStart(), (LinePos{0, 5}));
}

TEST_F(LoggerViewTest, SaveWritesEveryLineAndSaysWhatHappened) {
    // Collects the lines posted to the output window. TakeOutput() hands them over and empties the
    // collection, so each check sees just what was posted since the one before.
    CaptureOutput();
    CLoggerView view;
    QAction* save = view.Action(ids::ID_MSG_SAVE);
    // The path must be queued before the trigger, as the dialog is answered from this list, and
    // the export must be finished before the file is read.
    auto saveTo = [&](const std::string& path) {
        answers_.push_back(QString::fromStdString(path));
        save->trigger();
        view.Export()->Finish();
    };
    const std::string path = root_ + "/report.txt";

    // An empty view writes an empty file and still says so, naming it.
    saveTo(path);
    ASSERT_EQ(requests_.size(), 1u);
    EXPECT_TRUE(requests_[0].save);
    EXPECT_EQ(requests_[0].fileName.toStdString(), "report.txt");
    EXPECT_TRUE(requests_[0].defaultSuffix.isEmpty()) << "the chosen path is used as it is";
    EXPECT_TRUE(std::filesystem::exists(path));
    EXPECT_EQ(ReadFile(path), "");
    EXPECT_EQ(TakeOutput(), (std::vector<PostedLine>{{"报文已保存到文件 " + path, COLOR_GREEN}}));

    Post("发送 68 04 07 00 00 00");
    Post("接收 68 04 0B 00 00 00");
    Process();
    saveTo(root_ + "/report");  // no suffix added
    EXPECT_EQ(ReadFile(root_ + "/report"), "发送 68 04 07 00 00 00\r\n接收 68 04 0B 00 00 00\r\n");
    EXPECT_FALSE(std::filesystem::exists(root_ + "/report.txt.txt"));
    EXPECT_EQ(TakeOutput().size(), 1u);

    // No answer is queued this time, which counts as cancelling: nothing is written to the output
    // and no box appears.
    save->trigger();  // cancelled in the dialog
    EXPECT_TRUE(TakeOutput().empty());
    EXPECT_TRUE(Boxes().empty());

    // A folder that is a file: a box names the path and the reason, and
    // nothing claims success.
    std::ofstream(root_ + "/plain") << "x";
    // The parent of this path is a regular file, so the system refuses to open it with ENOTDIR,
    // whatever rights the user running the test has.
    const std::string bad = root_ + "/plain/report.txt";
    saveTo(bad);
    EXPECT_TRUE(TakeOutput().empty());
    ASSERT_EQ(Boxes().size(), 1u);
    EXPECT_NE(Boxes()[0].find(bad), std::string::npos) << Boxes()[0];
    EXPECT_NE(Boxes()[0].find(platform::ErrorCodeText(ENOTDIR)), std::string::npos) << Boxes()[0];
}

TEST_F(LoggerViewTest, AFullDiskIsReportedAndLeavesNoFile) {
    // The device is a Linux feature: it can be opened, but writes to it fail with ENOSPC. That
    // covers a failure while writing, where the test above fails at opening.
    if (!std::filesystem::exists("/dev/full")) GTEST_SKIP() << "no /dev/full here";
    CaptureOutput();
    CLoggerView view;
    for (int i = 0; i < 20000; ++i) Post("frame " + std::to_string(i));
    Process();
    answers_.push_back(QStringLiteral("/dev/full"));
    view.Action(ids::ID_MSG_SAVE)->trigger();
    view.Export()->Finish();
    EXPECT_TRUE(TakeOutput().empty());
    ASSERT_EQ(Boxes().size(), 1u);
    EXPECT_NE(Boxes()[0].find("/dev/full"), std::string::npos);
    EXPECT_NE(Boxes()[0].find(platform::ErrorCodeText(ENOSPC)), std::string::npos) << Boxes()[0];
}

TEST_F(LoggerViewTest, ClearEmptiesTheViewEvenWhenEmpty) {
    CLoggerView view;
    // Clearing a view that never held a line must be harmless and leave it ready for new ones.
    view.Action(ids::ID_MSG_CLEAR)->trigger();
    Post("one");
    Process();
    view.Action(ids::ID_MSG_CLEAR)->trigger();
    EXPECT_TRUE(Lines(view).empty());
    Post("two");
    Process();
    EXPECT_EQ(Lines(view), std::vector<std::string>{"two"});
}

TEST_F(LoggerViewTest, ABurstIsShownOverSeveralTurnsAndCommandsSeeAllOfIt) {
    CLoggerView view;
    // A thousand decoded frames of 48 objects: 50,000 lines in one batch.
    std::string decoded = "浮点遥测: \r\n";
    // One text is a heading, 48 objects and the empty piece after the last line end: 50 lines. A
    // thousand of them and the closing line make 50,001.
    for (int i = 0; i < 48; ++i) decoded += "遥测点号[" + std::to_string(i) + "]=1.000 \r\n";
    CConfigMgr::Instance().ParseFlag = true;
    for (int i = 0; i < 1000; ++i) CWndInfo::PostParseText(decoded, COLOR_BLACK);
    CConfigMgr::Instance().ParseFlag = false;
    Post("the last line");
    // Runs the event loop once, directly, because the test is about how much a single turn shows.
    QCoreApplication::processEvents();
    const CLineStore& store = view.TextView()->Store();
    EXPECT_LT(store.LineCount(), 50001u) << "one turn shows a slice";

    // A command must act on everything posted so far, so the copy first brings in the lines still
    // waiting. That is why the count is complete right afterwards without another turn of the
    // event loop.
    view.Action(ids::ID_MSG_COPY)->trigger();
    view.Export()->Finish();
    EXPECT_EQ(store.LineCount(), 50001u);
    EXPECT_EQ(store.Line(store.EndLine() - 1), "the last line");
    EXPECT_TRUE(QGuiApplication::clipboard()->text().endsWith("\nthe last line"));
    EXPECT_EQ(store.Line(50), "浮点遥测: ") << "in posting order";
}

TEST_F(LoggerViewTest, EveryLineIsKeptBelowTheLimitAndTheOldestGoAtIt) {
    {
        // Far beyond what a mailbox used to hold for one batch: nothing is lost.
        CLoggerView view;
        const size_t total = 3 * Mailbox::kDefaultMaxPendingLines;
        for (size_t i = 0; i < total; ++i) Post("frame " + std::to_string(i));
        // Shown a slice per turn: a bounded number of turns shows them all.
        for (int turn = 0; turn < 100 && view.TextView()->Store().LineCount() < total; ++turn) {
            Process();
        }
        const std::vector<std::string> lines = Lines(view);
        ASSERT_EQ(lines.size(), total);
        EXPECT_EQ(lines.back(), "frame " + std::to_string(total - 1));
        EXPECT_EQ(view.LinesDropped(), 0u);
        // This view is never shown, so isVisible() would be false in any case. isVisibleTo() asks
        // whether the label would appear if the view did.
        EXPECT_FALSE(view.DroppedLabel()->isVisibleTo(&view));
    }
    // At the limit the oldest go, and the toolbar says how many.
    CLoggerView view(1000, 1 << 20);
    view.resize(1400, 300);  // the toolbar has room for the label
    view.show();
    // With a limit of 1000 lines, 1500 posts push out frames 0 to 499: "frame 500" becomes the
    // oldest line and the count of dropped lines is 500.
    for (int i = 0; i < 1500; ++i) Post("frame " + std::to_string(i));
    Process();
    const std::vector<std::string> lines = Lines(view);
    ASSERT_EQ(lines.size(), 1000u);
    EXPECT_EQ(lines.front(), "frame 500");
    EXPECT_EQ(view.LinesDropped(), 500u);
    EXPECT_TRUE(view.DroppedLabel()->isVisible());
    EXPECT_TRUE(view.DroppedLabel()->text().contains(QStringLiteral("最早的 500 行")))
        << view.DroppedLabel()->text().toStdString();
    view.OnClear();
    Process();  // the toolbar lays itself out again
    // Clearing starts the count afresh: lines removed by the operator are not reported as dropped.
    EXPECT_EQ(view.LinesDropped(), 0u);
    EXPECT_FALSE(view.DroppedLabel()->isVisible());
}

TEST_F(LoggerViewTest, TheClipboardTakesAtMostItsStatedSizeAndSaysSo) {
    CLoggerView view;
    const std::string line(1023, 'x');  // 1 KiB with its line end
    // The shift turns the byte limit into a number of 1 KiB lines: 16 MiB gives 16384, and 100
    // more make 16484, safely over the limit.
    const size_t total = (CLogExport::kMaxClipboardBytes >> 10) + 100;
    for (size_t i = 0; i < total; ++i) Post(line);
    Process();
    view.Action(ids::ID_MSG_COPY)->trigger();
    view.Export()->Finish();
    const QString copied = QGuiApplication::clipboard()->text();
    EXPECT_LE(static_cast<size_t>(copied.size()), CLogExport::kMaxClipboardBytes);
    // Whole lines are kept up to the limit and the last one has no line end: 16384 * 1024 - 1 =
    // 16777215. The text is plain ASCII, so the length of the QString equals the number of bytes.
    EXPECT_EQ(static_cast<size_t>(copied.size()),
              (CLogExport::kMaxClipboardBytes >> 10) * 1024 - 1);
    ASSERT_EQ(Boxes().size(), 1u);
    EXPECT_NE(Boxes()[0].find("16 MiB"), std::string::npos) << Boxes()[0];
    // The box also has to name the full number of lines, so that the operator can tell that the
    // copy is incomplete.
    EXPECT_NE(Boxes()[0].find(std::to_string(total)), std::string::npos) << Boxes()[0];
}

}  // namespace
}  // namespace orvo::gui
