// The console of orvo-cli: lines posted through the window registry come out
// as the reference formatting gives them, in posting order, with nothing
// queued line by line; the backlog bound; the frame lines kept for a waiting
// action; the points table.

#include "session/headless_console.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "runtime/config_mgr.h"
#include "runtime/records.h"
#include "runtime/wnd_info.h"

namespace orvo::test {
namespace {

struct Posted {
    enum Kind { Output, Frame, Parse } kind;
    int32_t colour;
    std::string text;
};

// Each text as the console printed it before it formatted on the posting
// thread: a TextBuffer (CR LF appended) printed line by line.
std::string Reference(const std::vector<Posted>& posted) {
    std::ostringstream out;
    for (const Posted& p : posted) {
        PrintConsoleLine(out, p.kind == Posted::Output ? "OUT" : "MSG", p.colour,
                         CWndInfo::MakeTextBuffer(p.text, p.colour).text);
    }
    return out.str();
}

void PostAll(const std::vector<Posted>& posted) {
    for (const Posted& p : posted) {
        switch (p.kind) {
            case Posted::Output:
                CWndInfo::PostOutputText(p.text, p.colour);
                break;
            case Posted::Frame:
                CWndInfo::PostFrameText(p.text, p.colour);
                break;
            case Posted::Parse:
                CWndInfo::PostParseText(p.text, p.colour);
                break;
        }
    }
}

class HeadlessConsoleTest : public ::testing::Test {
protected:
    void SetUp() override { CConfigMgr::Instance().ParseFlag = true; }
    void TearDown() override { CConfigMgr::Instance().ParseFlag = false; }
};

TEST_F(HeadlessConsoleTest, PrintsWhatTheReferenceFormattingGivesInPostingOrder) {
    const std::vector<Posted> posted = {
        {Posted::Output, COLOR_BLUE, "104 模拟主站已启动"},
        {Posted::Frame, COLOR_BLUE, "[2026-05-17 08:30:15.250] 发送>> 68 04 07 00 00 00 "},
        {Posted::Frame, COLOR_RED, "[2026-05-17 08:30:15.260] 接收>> 68 04 0B 00 00 00 "},
        {Posted::Parse, COLOR_BLACK, "单点遥信: \r\n遥信点号[0]=1 \r\n遥信点号[1]=0 "},
        {Posted::Parse, COLOR_BLACK, "块尾空行\r\n\r\n"},
        {Posted::Parse, COLOR_BLACK, "LF only\nsecond\r\n"},
        {Posted::Output, COLOR_RED, ""},
        {Posted::Output, COLOR_GREEN, "ok"},
        {Posted::Parse, 0x123456, "an unnamed colour prints black"},
    };
    std::ostringstream out;
    HeadlessPointTable points;
    CHeadlessConsole console(out, points);
    PostAll(posted);
    EXPECT_TRUE(console.Drain());
    EXPECT_EQ(out.str(), Reference(posted));
    EXPECT_FALSE(console.Drain());  // nothing left
    EXPECT_EQ(out.str(), Reference(posted));
}

// Two posting threads: each one's lines keep their order, and every line
// comes out whole.
TEST_F(HeadlessConsoleTest, LinesFromTwoThreadsStayWhole) {
    std::ostringstream out;
    HeadlessPointTable points;
    CHeadlessConsole console(out, points);
    constexpr int kLines = 2000;
    auto post = [](const char* who) {
        for (int i = 0; i < kLines; ++i) {
            CWndInfo::PostOutputText(std::string(who) + " " + std::to_string(i), COLOR_BLUE);
        }
    };
    std::thread a(post, "a");
    std::thread b(post, "b");
    a.join();
    b.join();
    console.Drain();
    std::istringstream in(out.str());
    int next[2] = {0, 0};
    for (std::string line; std::getline(in, line);) {
        ASSERT_EQ(line.rfind("OUT blue ", 0), 0u) << line;
        const int who = line[9] == 'a' ? 0 : 1;
        EXPECT_EQ(line.substr(11), std::to_string(next[who])) << line;
        ++next[who];
    }
    EXPECT_EQ(next[0], kLines);
    EXPECT_EQ(next[1], kLines);
}

// A console that falls far behind lets the oldest lines go and says how many
// before the lines it kept.
TEST_F(HeadlessConsoleTest, BacklogBeyondItsBoundDropsTheOldestAndSaysSo) {
    std::ostringstream out;
    HeadlessPointTable points;
    CHeadlessConsole console(out, points, 3);
    for (const char* text : {"1", "2", "3\r\n4", "5"}) CWndInfo::PostOutputText(text, COLOR_BLUE);
    console.Drain();
    EXPECT_EQ(out.str(),
              "MSG red 显示跟不上设备数据，已丢弃 2 行\n"
              "OUT blue 3\n"
              "OUT blue 4\n"
              "OUT blue 5\n");
    // The count starts again after it was reported.
    CWndInfo::PostOutputText("6", COLOR_BLUE);
    console.Drain();
    EXPECT_EQ(out.str().substr(out.str().size() - 11), "OUT blue 6\n");
}

// The wake-up runs once for the first line after each drain; points do not
// wake the console, and the table gets the latest value of each point.
TEST_F(HeadlessConsoleTest, WakesOncePerDrainAndKeepsTheLatestPoints) {
    std::ostringstream out;
    HeadlessPointTable points;
    CHeadlessConsole console(out, points);
    int wakes = 0;
    console.SetWakeup([&wakes] { ++wakes; });
    PointUpdate updates[3] = {CWndInfo::MakePointUpdate(1, 7, 1.0, PointValueKind::Float),
                              CWndInfo::MakePointUpdate(1, 8, 2.0, PointValueKind::Float),
                              CWndInfo::MakePointUpdate(1, 7, 3.0, PointValueKind::Float)};
    CWndInfo::PostPointUpdates(updates, 3);
    EXPECT_EQ(wakes, 0);
    CWndInfo::PostOutputText("a", COLOR_BLUE);
    CWndInfo::PostOutputText("b", COLOR_BLUE);
    EXPECT_EQ(wakes, 1);
    console.Drain();
    CWndInfo::PostOutputText("c", COLOR_BLUE);
    EXPECT_EQ(wakes, 2);
    console.SetWakeup(nullptr);
    console.Close();  // the table is filled once nothing posts any more
    ASSERT_EQ(points.size(), 2u);
    EXPECT_EQ(points.at({1, 7}).value, 3.0);
    EXPECT_EQ(points.at({1, 8}).value, 2.0);
}

}  // namespace
}  // namespace orvo::test
