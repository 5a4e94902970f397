// The ping test: the address rule, the script beside the program, the
// uncreatable script, and the console itself (against 127.0.0.1 only).

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QApplication>
#include <QKeyEvent>
#include <QPointer>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "app/main_frame_fixture.h"
#include "app/ping_test.h"

namespace orvo::gui::testing {
namespace {

class PingTest : public ::testing::Test {
protected:
    void SetUp() override {
        App();
        dir_ = fs::temp_directory_path() / ("orvo-ping-" + std::to_string(::getpid()));
        fs::create_directories(dir_);
    }
    void TearDown() override {
        fs::permissions(dir_, fs::perms::owner_all);
        fs::remove_all(dir_);
    }
    std::string Script() const { return PingScriptPath(dir_.string()); }

    fs::path dir_;
    test::MessageBoxRecorder recorder_;
    std::vector<test::RecordedBox>& boxes_ = recorder_.boxes;
};

TEST_F(PingTest, AnAddressThatFailsTheIpRuleIsRefused) {
    for (const char* address : {"", "   ", "abc", "192.168.1", "192.168.1.256", "1.2.3.4; ls",
                                "-c 1 127.0.0.1", "127.0.0.01"}) {
        SCOPED_TRACE(address);
        boxes_.clear();
        EXPECT_EQ(RunPingTest(address, dir_.string()), nullptr);
        ASSERT_EQ(boxes_.size(), 1u);
        EXPECT_EQ(boxes_[0].text, "终端ip地址为空！");
        EXPECT_EQ(boxes_[0].icon, platform::MessageBoxIcon::Error);
        EXPECT_FALSE(fs::exists(Script()));
    }
}

TEST_F(PingTest, TheScriptTakesTheAddressAsItsArgument) {
    EXPECT_EQ(Script(), (dir_ / "autoping.bat").string());
    EXPECT_EQ(PingConsoleTitle("192.168.17.1"), "Ping测试 [IP：192.168.17.1]");
    const std::string text = PingScriptText();
    std::istringstream lines(text);
    std::vector<std::string> got;
    for (std::string line; std::getline(lines, line);) got.push_back(line);
    ASSERT_EQ(got.size(), 8u);
    EXPECT_EQ(got[0], "#!/bin/sh");
    EXPECT_EQ(got[2], "ping -c 10 -- \"$1\"");
    for (int i = 3; i < 7; ++i) EXPECT_EQ(got[static_cast<size_t>(i)], "echo");
    EXPECT_EQ(got[7], "echo \"按任意键退出...\"");
}

TEST_F(PingTest, AScriptThatCannotBeWrittenStartsNothing) {
    std::vector<std::string> places;
    std::ofstream(dir_ / "plain-file") << "x";
    places.push_back((dir_ / "plain-file").string());  // a file where the folder should be
    if (::geteuid() != 0) {
        fs::create_directories(dir_ / "read-only");
        fs::permissions(dir_ / "read-only", fs::perms::owner_read | fs::perms::owner_exec);
        places.push_back((dir_ / "read-only").string());
    }
    for (const std::string& place : places) {
        SCOPED_TRACE(place);
        boxes_.clear();
        EXPECT_EQ(RunPingTest("127.0.0.1", place), nullptr);
        ASSERT_EQ(boxes_.size(), 1u);
        EXPECT_EQ(boxes_[0].text, "无法启动ping.bat程序，请检查程序目录下是否可以创建相关文件.");
    }
}

TEST_F(PingTest, TheConsolePingsLoopbackAndClosesOnAKeyAfterThePrompt) {
    std::ofstream(Script()) << "stale content of an earlier test\n";
    QPointer<CPingConsole> console = RunPingTest(" 127.0.0.1 ", dir_.string());
    ASSERT_FALSE(console.isNull());
    EXPECT_TRUE(boxes_.empty());
    std::ifstream written(Script());
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(written), {}), PingScriptText());
    EXPECT_EQ(console->windowTitle().toStdString(), "Ping测试 [IP：127.0.0.1]");
    EXPECT_EQ(console->Arguments(), QStringList({QString::fromStdString(Script()), "127.0.0.1"}));
    const QPalette colours = console->palette();
    EXPECT_EQ(colours.color(QPalette::Base), QColor(Qt::white));
    EXPECT_EQ(colours.color(QPalette::Text), QColor(0, 128, 0));

    QKeyEvent early(QEvent::KeyPress, Qt::Key_A, Qt::NoModifier, "a");
    QApplication::sendEvent(console, &early);
    EXPECT_TRUE(console->isVisible());

    ASSERT_TRUE(WaitUntil([&] { return console->Finished(); }, 30000));
    const std::string shown = console->toPlainText().toStdString();
    EXPECT_NE(shown.find("127.0.0.1"), std::string::npos) << shown;
    EXPECT_NE(shown.find("\n\n\n\n按任意键退出..."), std::string::npos) << shown;

    QKeyEvent key(QEvent::KeyPress, Qt::Key_Space, Qt::NoModifier, " ");
    QApplication::sendEvent(console, &key);
    EXPECT_TRUE(WaitUntil([&] { return console.isNull(); }));
}

}  // namespace
}  // namespace orvo::gui::testing
