// The ping test: the address rule, ping started directly (no script file),
// and the console itself (against 127.0.0.1 only).

#include <gtest/gtest.h>

#include <QApplication>
#include <QKeyEvent>
#include <QPointer>

#include "app/main_frame_fixture.h"
#include "app/ping_test.h"

namespace orvo::gui::testing {
namespace {

// Runs the ping console through RunPingTest: a refused address gives a null pointer and one
// recorded error box, an accepted one a live console that the second test follows from its
// arguments to its deletion. The fixture brings up the application before either test, and its
// recorder collects the boxes.
class PingTest : public ::testing::Test {
protected:
    void SetUp() override { App(); }

    test::MessageBoxRecorder recorder_;
    // Bound to a member of recorder_, so it must stay declared after it.
    std::vector<test::RecordedBox>& boxes_ = recorder_.boxes;
};

TEST_F(PingTest, AnAddressThatFailsTheIpRuleIsRefused) {
    for (const char* address : {"", "   ", "abc", "192.168.1", "192.168.1.256", "1.2.3.4; ls",
                                "-c 1 127.0.0.1", "127.0.0.01"}) {
        SCOPED_TRACE(address);
        boxes_.clear();
        EXPECT_EQ(RunPingTest(address), nullptr);
        ASSERT_EQ(boxes_.size(), 1u);
        EXPECT_EQ(boxes_[0].text, "终端ip地址为空！");
        EXPECT_EQ(boxes_[0].icon, platform::MessageBoxIcon::Error);
    }
}

TEST_F(PingTest, TheConsolePingsLoopbackDirectlyAndClosesOnAKeyAfterThePrompt) {
    // The surrounding blanks must be gone from both the title and the argument. The QPointer turns
    // null once the console is destroyed.
    QPointer<CPingConsole> console = RunPingTest(" 127.0.0.1 ");
    ASSERT_FALSE(console.isNull());
    EXPECT_TRUE(boxes_.empty());
    EXPECT_EQ(console->windowTitle().toStdString(), "Ping测试 [IP：127.0.0.1]");
    // ping itself, the address an argument of its own: no shell, no script.
    EXPECT_EQ(console->Program(), "ping");
    EXPECT_EQ(console->Arguments(), QStringList({"-c", "10", "127.0.0.1"}));
    const QPalette colours = console->palette();
    EXPECT_EQ(colours.color(QPalette::Base), QColor(Qt::white));
    EXPECT_EQ(colours.color(QPalette::Text), QColor(0, 128, 0));

    // A key sent while ping still runs must not close the console.
    QKeyEvent early(QEvent::KeyPress, Qt::Key_A, Qt::NoModifier, "a");
    QApplication::sendEvent(console, &early);
    EXPECT_TRUE(console->isVisible());

    // Ten echo requests at ping's usual one-second spacing take about nine seconds, hence the
    // explicit limit.
    ASSERT_TRUE(WaitUntil([&] { return console->Finished(); }, 30000));
    const std::string shown = console->toPlainText().toStdString();
    EXPECT_NE(shown.find("127.0.0.1"), std::string::npos) << shown;
    EXPECT_NE(shown.find("10 packets transmitted"), std::string::npos) << shown;
    EXPECT_NE(shown.find("\n\n\n\n按任意键退出..."), std::string::npos) << shown;

    QKeyEvent key(QEvent::KeyPress, Qt::Key_Space, Qt::NoModifier, " ");
    QApplication::sendEvent(console, &key);
    // Hiding the console would not satisfy this; it has to be deleted.
    EXPECT_TRUE(WaitUntil([&] { return console.isNull(); }));
}

}  // namespace
}  // namespace orvo::gui::testing
