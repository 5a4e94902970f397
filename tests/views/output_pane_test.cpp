// The output pane driven through the registry as the masters drive it.

#include <QAccessible>
#include <QAction>
#include <QClipboard>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLabel>
#include <thread>

#include "views/line_view.h"
#include "views/pane_output.h"
#include "views/views_fixture.h"

namespace orvo::gui {
namespace {

// Drives a CPaneOutput by posting text through CWndInfo and checks what its line store, Clear
// action, dropped-lines label, accessible text and clipboard copy then hold. Posted text reaches
// the pane when Process() runs, so a test posts, calls Process() and reads afterwards. Tests that
// compare whole lines pin the local time before the pane is made, because the pane writes its
// ready line, time prefix included, during construction.
class OutputPaneTest : public testing::ViewsFixture {
protected:
    // The source captures both arguments by value, so it stays good after this call returns. Date,
    // hour and minute are fixed: PinTime(1, 2) gives the prefix [2024-03-09 08:05:01.002].
    static void PinTime(uint16_t second, uint16_t millisecond) {
        platform::SetLocalTimeSource([=] {
            platform::LocalTimeValue t;
            t.year = 2024;
            t.month = 3;
            t.day = 9;
            t.hour = 8;
            t.minute = 5;
            t.second = second;
            t.millisecond = millisecond;
            return t;
        });
    }

    // Walks the store by its own first and end numbers, so it does not rely on the oldest kept
    // line being number 0. The text is copied, which keeps the result usable after the pane
    // changes.
    static std::vector<testing::PostedLine> Lines(const CPaneOutput& pane) {
        const CLineStore& store = pane.TextView()->Store();
        std::vector<testing::PostedLine> lines;
        for (uint64_t l = store.FirstLine(); l < store.EndLine(); ++l)
            lines.push_back({std::string(store.Line(l)), static_cast<int32_t>(store.ColourOf(l))});
        return lines;
    }
};

TEST_F(OutputPaneTest, StartsWithTheReadyLineInGreen) {
    PinTime(1, 2);
    {
        // The inner scope ends the pane's life inside the test, so that its leaving the registry
        // can be checked afterwards.
        CPaneOutput pane;
        EXPECT_TRUE(CWndInfo::IsRegistered(VIEW_OUTPUT));
        EXPECT_EQ(Lines(pane), (std::vector<testing::PostedLine>{
                                   {"[2024-03-09 08:05:01.002] 输出窗口已就绪。", COLOR_GREEN}}));
        EXPECT_TRUE(pane.ClearAction()->isEnabled());
        EXPECT_EQ(pane.ClearAction()->data().toInt(), 32788);
        EXPECT_EQ(pane.ClearAction()->toolTip().toStdString(), "清空");
    }
    EXPECT_FALSE(CWndInfo::IsRegistered(VIEW_OUTPUT));
}

TEST_F(OutputPaneTest, LinesShowTheTimeTheyAreHandledInTheirOwnColour) {
    PinTime(0, 0);
    CPaneOutput pane;
    PinTime(10, 500);  // posted now ...
    // Posting from a second thread is part of what is tested. The join fixes that both posts are
    // queued, in this order, before Process() runs.
    std::thread worker([] {
        CWndInfo::PostOutputText("连接失败", COLOR_RED);
        CWndInfo::PostOutputText("总召结束", COLOR_GREEN);
    });
    worker.join();
    // Had the pane taken the time of posting, the prefixes would read 10.500 instead of 12.007.
    PinTime(12, 7);  // ... handled later
    Process();
    const auto lines = Lines(pane);
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[1], (testing::PostedLine{"[2024-03-09 08:05:12.007] 连接失败", COLOR_RED}));
    EXPECT_EQ(lines[2], (testing::PostedLine{"[2024-03-09 08:05:12.007] 总召结束", COLOR_GREEN}));
}

TEST_F(OutputPaneTest, ClearIsEnabledOnlyWhileThereIsText) {
    CPaneOutput pane;
    pane.ClearAction()->trigger();
    EXPECT_TRUE(Lines(pane).empty());
    EXPECT_FALSE(pane.ClearAction()->isEnabled());
    CWndInfo::PostOutputText("again", COLOR_BLUE);
    Process();
    // One line and not two: clearing took the ready line as well, and it is not written again.
    EXPECT_EQ(Lines(pane).size(), 1u);
    EXPECT_TRUE(pane.ClearAction()->isEnabled());
}

// At its limit the pane lets its oldest lines go and says how many, as the message view does.
TEST_F(OutputPaneTest, TheOldestLinesGoAtTheLimitAndTheToolbarSaysHowMany) {
    CPaneOutput pane;
    pane.resize(1400, 300);  // the toolbar has room for the note
    pane.show();
    EXPECT_FALSE(pane.DroppedLabel()->isVisibleTo(&pane));
    // One post of many lines: the ready line and 20 of these are pushed out.
    std::string text = "status 0";
    // The post holds status 0 to status kMaxLines + 19. With the ready line that is kMaxLines + 21
    // lines, so 21 must go: the ready line and status 0 to 19, which leaves status 20 as the
    // oldest.
    for (size_t i = 1; i < CPaneOutput::kMaxLines + 20; ++i)
        text += "\nstatus " + std::to_string(i);
    CWndInfo::PostOutputText(text, COLOR_BLUE);
    Process();
    const CLineStore& store = pane.TextView()->Store();
    ASSERT_EQ(store.LineCount(), CPaneOutput::kMaxLines);
    EXPECT_TRUE(store.Line(store.FirstLine()).ends_with("status 20"));
    EXPECT_EQ(pane.LinesDropped(), 21u);
    EXPECT_TRUE(pane.DroppedLabel()->isVisible());
    EXPECT_EQ(pane.DroppedLabel()->text(),
              QStringLiteral("已达上限 (100000 行 / 64 MiB)，最早的 21 行已移除"));
    pane.ClearAction()->trigger();
    Process();
    // Clearing also resets the count, so the note speaks of lines lost since the last clear.
    EXPECT_EQ(pane.LinesDropped(), 0u);
    EXPECT_FALSE(pane.DroppedLabel()->isVisible());
}

TEST_F(OutputPaneTest, AScreenReaderReadsItsLinesUnderItsName) {
    PinTime(1, 2);
    CPaneOutput pane;
    CWndInfo::PostOutputText("连接失败", COLOR_RED);
    Process();
    QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(pane.TextView());
    ASSERT_NE(iface, nullptr);
    EXPECT_EQ(iface->text(QAccessible::Name), "输出窗口");
    QAccessibleTextInterface* text = iface->textInterface();
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(text->text(0, text->characterCount()),
              "[2024-03-09 08:05:01.002] 输出窗口已就绪。\n[2024-03-09 08:05:01.002] 连接失败");
}

TEST_F(OutputPaneTest, CtrlAThenCtrlCCopiesEveryLineWithItsPrefix) {
    PinTime(3, 4);
    CPaneOutput pane;
    CWndInfo::PostOutputText("line two", COLOR_BLUE);
    Process();
    QGuiApplication::clipboard()->clear();
    for (const auto& key :
         {QKeySequence(QKeySequence::SelectAll), QKeySequence(QKeySequence::Copy)}) {
        // The standard sequences give the platform's own keys, and key[0] is their first
        // combination. The event goes straight to the text view, so the pane needs neither focus
        // nor to be shown.
        QKeyEvent press(QEvent::KeyPress, key[0].key(), key[0].keyboardModifiers());
        QCoreApplication::sendEvent(pane.TextView(), &press);
    }
    EXPECT_EQ(QGuiApplication::clipboard()->text().toStdString(),
              "[2024-03-09 08:05:03.004] 输出窗口已就绪。\n[2024-03-09 08:05:03.004] line two");
}

}  // namespace
}  // namespace orvo::gui
