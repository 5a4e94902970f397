// The output pane driven through the registry as the masters drive it.

#include <QAction>
#include <QClipboard>
#include <QGuiApplication>
#include <QKeyEvent>
#include <thread>

#include "views/line_view.h"
#include "views/pane_output.h"
#include "views/views_fixture.h"

namespace orvo::gui {
namespace {

class OutputPaneTest : public testing::ViewsFixture {
protected:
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
    std::thread worker([] {
        CWndInfo::PostOutputText("连接失败", COLOR_RED);
        CWndInfo::PostOutputText("总召结束", COLOR_GREEN);
    });
    worker.join();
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
    EXPECT_EQ(Lines(pane).size(), 1u);
    EXPECT_TRUE(pane.ClearAction()->isEnabled());
}

TEST_F(OutputPaneTest, CtrlAThenCtrlCCopiesEveryLineWithItsPrefix) {
    PinTime(3, 4);
    CPaneOutput pane;
    CWndInfo::PostOutputText("line two", COLOR_BLUE);
    Process();
    QGuiApplication::clipboard()->clear();
    for (const auto& key :
         {QKeySequence(QKeySequence::SelectAll), QKeySequence(QKeySequence::Copy)}) {
        QKeyEvent press(QEvent::KeyPress, key[0].key(), key[0].keyboardModifiers());
        QCoreApplication::sendEvent(pane.TextView(), &press);
    }
    EXPECT_EQ(QGuiApplication::clipboard()->text().toStdString(),
              "[2024-03-09 08:05:03.004] 输出窗口已就绪。\n[2024-03-09 08:05:03.004] line two");
}

}  // namespace
}  // namespace orvo::gui
