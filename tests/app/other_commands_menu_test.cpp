// The 其他命令 menu of the window against the 104 simulator: each entry opens
// its dialog while a run is on, sends its command, and the station's log shows
// the type it received and the answer it gave; a refusal on request is
// reported as such.

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QElapsedTimer>
#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QPushButton>
#include <QSpinBox>
#include <QTimer>
#include <algorithm>
#include <memory>
#include <string>

#include "app/main_frame.h"
#include "app/main_frame_fixture.h"
#include "dialogs/dlg_other_command.h"
#include "views/resource_ids.h"

namespace orvo::gui::testing {
namespace {

using namespace ids;

QMenu* OtherCommands(CMainFrame& frame) {
    for (QAction* a : frame.menuBar()->actions()) {
        if (a->menu() != nullptr && a->menu()->title() == QString::fromUtf8("其他命令"))
            return a->menu();
    }
    return nullptr;
}

QAction* Entry(QMenu& menu, int32_t id) {
    for (QAction* a : menu.actions())
        if (a->data().toInt() == id) return a;
    return nullptr;
}

struct EntryCase {
    int32_t id;
    std::function<void(CDlgOtherCommand&)> fill;
    const char* logged;  // the start of the station's line
    const char* answer;  // in the station's line
    const char* result;  // the dialog's status line once it has ended
};

class OtherCommandsMenuTest : public StationFrameTest {
protected:
    // Triggers `action`, fills the modal dialog it opens and sends; the
    // dialog is closed once its status line says how it went, which is kept.
    void Operate(QAction* action, const std::function<void(CDlgOtherCommand&)>& fill) {
        bool opened = false;
        result_.clear();
        QTimer::singleShot(0, [&] {
            auto* dialog = qobject_cast<CDlgOtherCommand*>(QApplication::activeModalWidget());
            if (dialog == nullptr) return;
            opened = true;
            if (fill) fill(*dialog);
            dialog->findChild<QPushButton*>("send")->click();
            auto* poll = new QTimer(dialog);
            auto since = std::make_shared<QElapsedTimer>();
            since->start();
            QObject::connect(poll, &QTimer::timeout, dialog, [this, dialog, since] {
                if (!dialog->isVisible()) return;
                const QString status = dialog->findChild<QLabel*>("status")->text();
                const bool ended = status != QString::fromUtf8("执行中...");
                // A bound that only keeps a broken run finite.
                if (ended || since->elapsed() > 10000) {
                    result_ = status.toStdString();
                    dialog->reject();
                }
            });
            poll->start(10);
        });
        action->trigger();
        Settle();
        EXPECT_TRUE(opened) << "no dialog opened";
    }
    std::string result_;
};

TEST_F(OtherCommandsMenuTest, EachEntrySendsItsCommandToTheStation) {
    sim::Iec104OutstationConfig config;
    config.points = sim::DefaultPointSet(2);
    config.refusals = {{iec60870::P_AC_NA_1, iec60870::COT_UNKNOWN_OBJECT_ADDRESS}};
    StartStation(config);
    CMainFrame& frame = Open();
    QMenu* menu = OtherCommands(frame);
    ASSERT_NE(menu, nullptr);
    // Offered only while a master runs.
    menu->aboutToShow();
    for (QAction* a : menu->actions()) EXPECT_FALSE(a->isEnabled()) << a->text().toStdString();
    frame.Action(ID_START_TEST)->trigger();
    ASSERT_TRUE(WaitUntil([&] { return frame.Link() == LinkStatus::Up; }));
    menu->aboutToShow();
    for (QAction* a : menu->actions()) EXPECT_TRUE(a->isEnabled()) << a->text().toStdString();

    auto text = [](const char* name, const char* value) {
        return [name, value](CDlgOtherCommand& d) {
            d.findChild<QLineEdit*>(name)->setText(QString::fromUtf8(value));
        };
    };
    const std::vector<EntryCase> cases = {
        {ID_CMD_READ, text("point", "16385"), "TI=102 读命令 COT=5(请求)", "-> TI=9 COT=5(请求)",
         "读命令确认成功! 值=0"},
        {ID_CMD_TEST, {}, "TI=107 带时标测试命令", "-> COT=7(激活确认)", "测试命令确认成功!"},
        {ID_CMD_RESET,
         [](CDlgOtherCommand& d) { d.findChild<QSpinBox*>("qualifier")->setValue(2); },
         "TI=105 复位进程命令 COT=6(激活) CA=1 IOA=0 QRP=2", "-> COT=7(激活确认)",
         "复位进程命令确认成功!"},
        {ID_CMD_PARAMETER,
         [](CDlgOtherCommand& d) {
             d.findChild<QLineEdit*>("point")->setText("1");
             d.findChild<QLineEdit*>("value")->setText("-7");
             d.findChild<QComboBox*>("type")->setCurrentIndex(1);  // 标度化
             d.findChild<QCheckBox*>("lpc")->setChecked(true);
         },
         "TI=111 标度化测量值参数 COT=6(激活) CA=1 IOA=16386 值=-7 QPM=65", "-> COT=7(激活确认)",
         "测量值参数确认成功!"},
        {ID_CMD_ACTIVATE, text("point", "3"), "TI=113 参数激活 COT=6(激活) CA=1 IOA=16388 QPA=2",
         "-> COT=47(未知的信息对象地址) P/N", "命令被拒绝"},
    };
    station_->TakeCommandLog();
    for (const EntryCase& c : cases) {
        SCOPED_TRACE(c.logged);
        QAction* entry = Entry(*menu, c.id);
        ASSERT_NE(entry, nullptr);
        const size_t boxes = Boxes().size();
        Operate(entry, c.fill);
        EXPECT_EQ(result_, c.result);
        // A refusal is a box as well; a confirmation is said in the dialog only.
        const bool refused = c.result == std::string("命令被拒绝");
        ASSERT_EQ(Boxes().size(), boxes + (refused ? 1 : 0));
        if (refused) {
            EXPECT_EQ(Boxes().back().text, "参数激活被拒绝，请检查!");
        }
        // The station's line for it, once the station has written it.
        std::vector<std::string> log;
        ASSERT_TRUE(WaitUntil([&] {
            for (std::string& l : station_->TakeCommandLog()) log.push_back(std::move(l));
            return std::any_of(log.begin(), log.end(),
                               [&](const std::string& l) { return l.rfind(c.logged, 0) == 0; });
        }));
        for (const std::string& l : log) {
            if (l.rfind(c.logged, 0) == 0) {
                EXPECT_NE(l.find(c.answer), std::string::npos) << l;
            }
        }
    }
    frame.Action(ID_STOP_TEST)->trigger();
    Settle();
}

}  // namespace
}  // namespace orvo::gui::testing
