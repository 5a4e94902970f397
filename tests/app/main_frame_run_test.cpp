// A test run from the window: Start refused by the parameter check, a run
// against the in-process simulator with its commands, Stop, and closing the
// window while the master runs; a master that blocks never holds up the window.

#include <gmock/gmock.h>

#include <QComboBox>
#include <QDialog>
#include <QDockWidget>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QStatusBar>
#include <QStatusBar>
#include <QTabWidget>
#include <QTimer>
#include <atomic>
#include <chrono>
#include <thread>

#include "app/main_frame.h"
#include "app/main_frame_fixture.h"
#include "capture/capture_fixture.h"
#include "config/tool_settings.h"
#include "runtime/records.h"
#include "sim/iec104/iec104_outstation.h"
#include "views/file_dialog.h"
#include "views/resource_ids.h"

namespace orvo::gui::testing {
namespace {

using namespace ids;

struct Expected {
    int32_t id;
    bool enabled;
};

// Checked as the frame is, with no event handled first: the actions follow
// the run when it changes, not on a later pass.
void ExpectEnabled(CMainFrame& frame, std::initializer_list<Expected> expected) {
    for (const Expected& e : expected) {
        EXPECT_EQ(frame.Action(e.id)->isEnabled(), e.enabled) << "command " << e.id;
    }
}

const std::initializer_list<Expected> kIdle = {
    {ID_START_TEST, true},         {ID_STOP_TEST, false},       {ID_MANUAL_INTERROGATION, false},
    {ID_MANUAL_CLOCK_SYNC, false}, {ID_REMOTE_CONTROL, false},  {ID_SETPOINT, false},
    {ID_SELECT_PROTOCOL, true},    {ID_FILE_OPEN_CAPTURE, true}};
const std::initializer_list<Expected> kRunning = {
    {ID_START_TEST, false},       {ID_STOP_TEST, true},         {ID_MANUAL_INTERROGATION, true},
    {ID_MANUAL_CLOCK_SYNC, true}, {ID_REMOTE_CONTROL, true},    {ID_SETPOINT, true},
    {ID_SELECT_PROTOCOL, false},  {ID_FILE_OPEN_CAPTURE, false}};

// The grid is locked when the pane, or every view in it, no longer takes input.
bool GridLocked(QWidget* pane) {
    if (!pane->isEnabled()) return true;
    const auto views = pane->findChildren<QAbstractItemView*>();
    return !views.isEmpty() &&
           std::all_of(views.begin(), views.end(), [](auto* v) { return !v->isEnabled(); });
}

class MainFrameRunTest : public StationFrameTest {
protected:
    void SetUp() override {
        StationFrameTest::SetUp();
        sim::Iec104OutstationConfig config;
        config.points = sim::DefaultPointSet(4);
        StartStation(config);
    }
    QWidget* Output() { return frame_->PaneWindow(ID_PANE_OUTPUT); }

    // Starts a run and waits for the link and the first point values.
    void StartAndWaitForData(CMainFrame& frame) {
        frame.Action(ID_START_TEST)->trigger();
        ASSERT_TRUE(frame.TestControl().IsRunning());
        ASSERT_TRUE(WaitUntil([&] {
            return frame.Link() == LinkStatus::Up && TableRows(frame.PaneWindow(ID_PANE_DATA)) > 0;
        }));
    }
};

TEST_F(MainFrameRunTest, StartWithAnInvalidAddressIsRefused) {
    WriteParams(R"({"iec104_master": {"remote_addr": "192.168.1.300", "remote_port": 2404}})");
    CMainFrame& frame = Open();
    frame.Pane(ID_PANE_OUTPUT)->hide();
    frame.Action(ID_START_TEST)->trigger();
    Settle();
    EXPECT_FALSE(frame.TestControl().IsRunning());
    EXPECT_TRUE(Shows(Output(), "参数未通过校验，已取消启动，请修正属性面板中的参数后重试！"));
    EXPECT_TRUE(frame.Pane(ID_PANE_OUTPUT)->isVisible());
    // No message view was left behind, and the welcome view stays.
    EXPECT_EQ(frame.DocumentView(DocKind::Messages), nullptr);
    EXPECT_FALSE(CWndInfo::IsMessageViewOpen());
    EXPECT_NE(frame.DocumentView(DocKind::Welcome), nullptr);
    ExpectEnabled(frame, kIdle);
    EXPECT_EQ(station_->Stats().connections, 0u);
}

TEST_F(MainFrameRunTest, StartRunsAgainstTheSimulatorAndStopRestores) {
    CMainFrame& frame = Open();
    ExpectEnabled(frame, kIdle);
    frame.Action(ID_START_TEST)->trigger();
    // At once: the run's commands, the locked grid and the status bar.
    ExpectEnabled(frame, kRunning);
    EXPECT_FALSE(frame.ProtocolSelector()->isEnabled());
    EXPECT_TRUE(GridLocked(frame.PaneWindow(ID_PANE_PROPERTIES)));
    // Connecting, or already up: a loopback link may come up before Start returns.
    EXPECT_THAT(frame.LinkLabel()->text().toStdString(),
                ::testing::AnyOf("正在建立链路…", "链路已建立"));
    ASSERT_TRUE(WaitUntil([&] {
        return frame.Link() == LinkStatus::Up && TableRows(frame.PaneWindow(ID_PANE_DATA)) > 0;
    }));
    ExpectEnabled(frame, kRunning);
    EXPECT_FALSE(frame.ProtocolSelector()->isEnabled());
    EXPECT_TRUE(GridLocked(frame.PaneWindow(ID_PANE_PROPERTIES)));
    EXPECT_EQ(frame.LinkLabel()->text().toStdString(), "链路已建立");
    const std::string port = std::to_string(station_->Port());
    EXPECT_NE(frame.windowTitle().toStdString().find("127.0.0.1:" + port), std::string::npos);

    // The message view replaced the welcome view and shows the first frames.
    EXPECT_EQ(frame.DocumentView(DocKind::Welcome), nullptr);
    ASSERT_NE(frame.DocumentView(DocKind::Messages), nullptr);
    EXPECT_TRUE(Shows(frame.DocumentView(DocKind::Messages), "68 04 07 00 00 00"));  // STARTDT act
    EXPECT_TRUE(Shows(Output(), "104 模拟主站已启动"));

    // The run's own commands reach the device: interrogation (100), clock sync (103).
    for (auto [id, typeId] :
         {std::pair{ID_MANUAL_INTERROGATION, 100}, {ID_MANUAL_CLOCK_SYNC, 103}}) {
        SCOPED_TRACE(id);
        station_->ClearReceived();
        frame.Action(id)->trigger();
        EXPECT_TRUE(station_->WaitFor(
            [typeId](const sim::OutstationStats&, const std::deque<std::vector<uint8_t>>& frames) {
                return std::any_of(frames.begin(), frames.end(), [typeId](const auto& f) {
                    return f.size() > 6 && f[6] == typeId;
                });
            },
            3000));
    }
    EXPECT_TRUE(WaitUntil([&] { return Shows(Output(), "手动启动总招指令"); }));

    frame.Action(ID_STOP_TEST)->trigger();
    // The window never waits for the master: it says it is stopping, with
    // every run command off, until the thread has ended.
    EXPECT_FALSE(frame.TestControl().IsRunning());
    if (frame.TestControl().IsStopping()) {
        EXPECT_EQ(frame.LinkLabel()->text().toStdString(), "正在停止…");
        EXPECT_FALSE(frame.Action(ID_START_TEST)->isEnabled());
        EXPECT_FALSE(frame.Action(ID_STOP_TEST)->isEnabled());
    }
    ASSERT_TRUE(WaitUntil([&] { return !frame.TestControl().IsStopping(); }));
    ExpectEnabled(frame, kIdle);
    EXPECT_TRUE(frame.ProtocolSelector()->isEnabled());
    EXPECT_FALSE(GridLocked(frame.PaneWindow(ID_PANE_PROPERTIES)));
    EXPECT_EQ(frame.LinkLabel()->text().toStdString(), "就绪");
    Settle();
    EXPECT_TRUE(Shows(Output(), "模拟主站已停止"));
    // A late report of the stopped master's link changes nothing.
    CWndInfo::PostToView(VIEW_MAIN, WM_LINK_STATUS, 1, 0);
    Settle();
    EXPECT_EQ(frame.LinkLabel()->text().toStdString(), "就绪");
    EXPECT_EQ(frame.windowTitle().toStdString().find("127.0.0.1"), std::string::npos);
}

TEST_F(MainFrameRunTest, CommandsOpenTheirDialogs) {
    CMainFrame& frame = Open();
    StartAndWaitForData(frame);
    const struct {
        int32_t id;
        const char* dialog;
    } kCases[] = {{ID_REMOTE_CONTROL, "orvo::gui::CDlgYK"},
                  {ID_SETPOINT, "orvo::gui::CDlgYT"},
                  {ID_TOOL_SETTINGS, "orvo::gui::CDlgSettings"},
                  {ID_APP_ABOUT, "orvo::gui::CAboutDlg"}};
    for (const auto& c : kCases) {
        std::string opened;
        QTimer::singleShot(0, [&] {
            if (QWidget* modal = QApplication::activeModalWidget()) {
                opened = modal->metaObject()->className();
                modal->close();
            }
        });
        frame.Action(c.id)->trigger();
        EXPECT_EQ(opened, c.dialog);
    }
}

TEST_F(MainFrameRunTest, TheStatusBarFollowsTheLink) {
    CMainFrame& frame = Open();
    StartAndWaitForData(frame);
    station_->Update([](sim::Iec104OutstationConfig& c) { c.silent = true; });
    station_->CloseConnection();
    // The master's report alone moves the status bar.
    EXPECT_TRUE(WaitUntil([&] { return frame.Link() == LinkStatus::Down; }));
    // Why, and when the master tries again (t0 = 10 s after the drop).
    EXPECT_THAT(frame.LinkLabel()->text().toStdString(),
                ::testing::MatchesRegex("连接被设备关闭，第 1 次重试，(10|9) 秒后"));
    // A command's hover tip in the status bar leaves the link in sight.
    frame.statusBar()->showMessage(QStringLiteral("启动测试"));
    EXPECT_TRUE(frame.LinkLabel()->isVisible());
}

TEST_F(MainFrameTest, TheStatusBarSaysWhyTheLinkIsDownAndWhenTheNextTryIs) {
    // A port nothing listens on: every connect is refused; t0 = 1 s between tries.
    int port = 0;
    {
        sim::CIec104Outstation closed(sim::Iec104OutstationConfig{});
        ASSERT_TRUE(closed.Start());
        port = closed.Port();
        closed.Stop();
    }
    WriteParams(R"({"iec104_master": {"remote_addr": "127.0.0.1", "t0": 1, "remote_port": )" +
                std::to_string(port) + "}}");
    CMainFrame& frame = Open();
    frame.Action(ID_START_TEST)->trigger();
    ASSERT_TRUE(frame.TestControl().IsRunning());
    const std::string first = "连接被拒绝，第 1 次重试，1 秒后";
    EXPECT_TRUE(WaitUntil([&] { return frame.LinkLabel()->text().toStdString() == first; }))
        << frame.LinkLabel()->text().toStdString();
    // The count goes on with each refused try, without any report of the master.
    EXPECT_TRUE(WaitUntil([&] {
        return frame.LinkLabel()->text().toStdString() == "连接被拒绝，第 2 次重试，1 秒后";
    })) << frame.LinkLabel()->text().toStdString();
    frame.Action(ID_STOP_TEST)->trigger();
    EXPECT_TRUE(WaitUntil([&] { return frame.LinkLabel()->text().toStdString() == "就绪"; }));
}

TEST_F(MainFrameRunTest, ClosingTheWindowDuringARunStopsTheMasterFirst) {
    CMainFrame& frame = Open();
    StartAndWaitForData(frame);
    EXPECT_TRUE(frame.close());
    EXPECT_FALSE(frame.TestControl().IsRunning());
    EXPECT_TRUE(WaitUntil([&] { return Shows(Output(), "模拟主站已停止"); }));
    EXPECT_TRUE(CConfigMgr::Instance().EnableStart);
    EXPECT_TRUE(fs::exists(LayoutPath()));
    EXPECT_TRUE(station_->WaitFor(
        [](const sim::OutstationStats& s, const auto&) { return !s.connected; }, 3000));
}

// The frame's command by number, or the entry of its 其他命令 menu.
QAction* CommandAction(CMainFrame& frame, int32_t id) {
    if (QAction* action = frame.Action(id)) return action;
    for (QMenu* menu : frame.findChildren<QMenu*>()) {
        for (QAction* action : menu->actions()) {
            if (action->data().toInt() != id) continue;
            emit menu->aboutToShow();  // enables its entries while a master runs
            return action;
        }
    }
    return nullptr;
}

// A command dialog never outlives its master: closing the window (as the
// scripted close after --grab does) first closes the dialog, whose select is
// cancelled at the device while the master still runs.
TEST_F(MainFrameRunTest, ClosingTheWindowFirstClosesAnOpenCommandDialog) {
    for (int32_t id : {ID_REMOTE_CONTROL, ID_SETPOINT, ID_CMD_TEST}) {
        SCOPED_TRACE(id);
        CMainFrame& frame = Open();
        StartAndWaitForData(frame);
        station_->ClearReceived();
        bool dialogOpen = false;
        bool closedWhileRunning = false;
        QTimer::singleShot(0, [&] {
            auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
            ASSERT_NE(dialog, nullptr);
            dialogOpen = true;
            QObject::connect(dialog, &QDialog::finished,
                             [&] { closedWhileRunning = frame.TestControl().IsRunning(); });
            if (id == ID_REMOTE_CONTROL) {
                dialog->findChild<QLineEdit*>("point")->setText("5");
                dialog->findChild<QPushButton*>("select")->click();
                auto* execute = dialog->findChild<QPushButton*>("execute");
                ASSERT_TRUE(WaitUntil([&] { return execute->isEnabled(); }));
            }
            frame.close();
            dialogOpen = dialog->isVisible();
            if (dialogOpen) dialog->reject();  // so that a failure ends here
        });
        QAction* command = CommandAction(frame, id);
        ASSERT_NE(command, nullptr);
        command->trigger();
        EXPECT_FALSE(dialogOpen);
        EXPECT_TRUE(closedWhileRunning);
        EXPECT_FALSE(frame.TestControl().IsRunning());
        ASSERT_TRUE(WaitUntil([&] { return Shows(Output(), "模拟主站已停止"); }));
        const std::string output = TextOf(Output());
        const size_t stopped = output.find("模拟主站已停止");
        ASSERT_NE(stopped, std::string::npos);
        if (id == ID_REMOTE_CONTROL) {
            EXPECT_LT(output.find("遥控已取消"), stopped);
            EXPECT_TRUE(station_->WaitFor(
                [](const sim::OutstationStats&, const std::deque<std::vector<uint8_t>>& frames) {
                    return std::any_of(frames.begin(), frames.end(), [](const auto& f) {
                        return f.size() > 8 && f[6] == 45 && (f[8] & 0x3F) == 8;
                    });
                },
                3000));
        }
        frame_.reset();
        Settle();
    }
}

TEST_F(MainFrameRunTest, ARunRecordedFromTheWindowOpensBackIntoItsViews) {
    const fs::path folder = dir_ / "captures";
    fs::create_directories(folder);
    ASSERT_TRUE(CToolSettings::SaveCaptureSetting({true, folder.string()}));
    CMainFrame& frame = Open();
    StartAndWaitForData(frame);
    frame.Action(ID_STOP_TEST)->trigger();
    Settle();
    const int rows = TableRows(frame.PaneWindow(ID_PANE_DATA));
    // One file for the run, named after the protocol; it is complete once
    // its writer, off the GUI thread, has closed it.
    std::string path;
    ASSERT_TRUE(WaitUntil([&] {
        std::vector<fs::path> files;
        for (const auto& e : fs::directory_iterator(folder)) files.push_back(e.path());
        if (files.size() != 1 || files[0].filename().string().rfind("iec104-", 0) != 0)
            return false;
        path = files[0].string();
        capture::test::Collected sink;
        capture::ReadOptions options;
        options.ports = {station_->Port()};
        return capture::ReadCapture(path, options, sink).ok && sink.connections.size() == 1 &&
               !sink.connections[0].chunks.empty();
    }));
    CloseFrame();

    // A fresh window, nothing running: the file fills its views.
    CMainFrame& again = Open();
    EXPECT_EQ(TableRows(again.PaneWindow(ID_PANE_DATA)), 0);
    const FileDialogPresenter previous =
        SetFileDialogPresenter([&](QWidget*, const FileDialogRequest& r) {
            return r.save ? QString() : QString::fromStdString(path);
        });
    ASSERT_TRUE(again.Action(ID_FILE_OPEN_CAPTURE)->isEnabled());
    again.Action(ID_FILE_OPEN_CAPTURE)->trigger();
    SetFileDialogPresenter(previous);
    // While the file is read back, neither a run nor another file can start.
    ExpectEnabled(again, {{ID_START_TEST, false}, {ID_FILE_OPEN_CAPTURE, false}});
    EXPECT_TRUE(WaitUntil([&] { return Shows(Output(), "报文捕获文件读取完毕"); }));
    ASSERT_NE(again.DocumentView(DocKind::Messages), nullptr);
    EXPECT_TRUE(Shows(again.DocumentView(DocKind::Messages), "发送>> 68 04 07 00 00 00"));
    EXPECT_TRUE(WaitUntil([&] { return TableRows(again.PaneWindow(ID_PANE_DATA)) == rows; }));
    EXPECT_TRUE(Shows(Output(), "主站 127.0.0.1:"));
    EXPECT_FALSE(again.TestControl().IsRunning());
    EXPECT_TRUE(WaitUntil([&] { return again.Action(ID_START_TEST)->isEnabled(); }));
    ExpectEnabled(again, kIdle);
}

}  // namespace
}  // namespace orvo::gui::testing

namespace orvo::gui::testing {
namespace {

// A master whose work never returns until released, as a write that blocks
// would: every operation is queued onto its thread like the real masters'.
class BlockedMaster : public CThread, public IOrvoMaster {
public:
    explicit BlockedMaster(std::shared_ptr<std::atomic<bool>> release)
        : release_(std::move(release)) {}
    ~BlockedMaster() override { EndLoopBeforeDestruction(); }
    void GeneralInterrogation() override {
        if (!Defer([this] { GeneralInterrogation(); })) Block();
    }
    void ClockSync() override {
        if (!Defer([this] { ClockSync(); })) Block();
    }
    void SelectControl(int32_t, int32_t) override {}
    void ExecuteControl() override {}
    void CancelControl() override {}
    void EndControlWait(ControlWaitEnd) override {}
    void Setpoint(int32_t, float) override {}
    std::atomic<int> blocked{0};

private:
    void Block() {
        ++blocked;
        while (!release_->load()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    std::shared_ptr<std::atomic<bool>> release_;
};

TEST_F(MainFrameTest, AMasterThatBlocksNeverHoldsUpTheWindow) {
    auto release = std::make_shared<std::atomic<bool>>(false);
    BlockedMaster* master = nullptr;
    CMainFrame& frame = Open();
    CTestControl::MasterTable masters = CTestControl::DefaultMasters();
    masters[static_cast<size_t>(Protocol::Iec104)].create =
        [&](const Json::Value&, const std::shared_ptr<CRunSink>& sink) {
            auto owned = std::make_unique<BlockedMaster>(release);
            owned->SetSink(sink);
            master = owned.get();
            CreatedMaster created;
            created.master = master;
            created.thread = std::move(owned);
            return created;
        };
    frame.TestControl().SetMasters(masters);
    frame.ProtocolSelector()->setCurrentIndex(0);
    frame.Action(ids::ID_START_TEST)->trigger();
    ASSERT_TRUE(frame.TestControl().IsRunning());

    // The first command blocks the master's thread; the second queues behind it.
    frame.Action(ids::ID_MANUAL_INTERROGATION)->trigger();
    frame.Action(ids::ID_MANUAL_CLOCK_SYNC)->trigger();
    ASSERT_TRUE(WaitUntil([&] { return master->blocked.load() == 1; }));
    bool answered = false;
    QTimer::singleShot(0, [&] { answered = true; });
    EXPECT_TRUE(WaitUntil([&] { return answered; })) << "the window still handles its events";

    // Stop asks and returns: the window says so and offers nothing until the thread ends.
    frame.Action(ids::ID_STOP_TEST)->trigger();
    EXPECT_TRUE(frame.TestControl().IsStopping());
    EXPECT_EQ(frame.LinkLabel()->text().toStdString(), "正在停止…");
    EXPECT_FALSE(frame.Action(ids::ID_START_TEST)->isEnabled());
    answered = false;
    QTimer::singleShot(0, [&] { answered = true; });
    EXPECT_TRUE(WaitUntil([&] { return answered; }));

    release->store(true);
    ASSERT_TRUE(WaitUntil([&] { return !frame.TestControl().IsStopping(); }));
    EXPECT_TRUE(frame.Action(ids::ID_START_TEST)->isEnabled());
    EXPECT_EQ(frame.LinkLabel()->text().toStdString(), "就绪");
}

}  // namespace
}  // namespace orvo::gui::testing
