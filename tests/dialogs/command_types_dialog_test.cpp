// The command types through the window's dialogs, offscreen, end to end:
// a double command with a qualifier and a normalised setpoint with select
// before operate, through the 104 master to a device that confirms each
// command; the choices are offered again by the next dialog; and the
// dialogs of the 其他命令 menu.

#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <filesystem>
#include <functional>

#include "config/tool_settings.h"
#include "dialogs/dialog_test_support.h"
#include "dialogs/dlg_other_command.h"
#include "dialogs/dlg_yk.h"
#include "dialogs/dlg_yt.h"
#include "iec104/master_fixture.h"
#include "iec104/scripted_device.h"
#include "platform/local_time.h"
#include "support/command_cases.h"
#include "support/gui_test_env.h"
#include "views/resource_ids.h"

namespace orvo::gui {
namespace {

using testing::MessageBoxRecorder;

// Looks a widget up by its object name. EXPECT rather than ASSERT, because an ASSERT cannot stand
// in a function that returns a value; a missing child is therefore reported by name here and still
// comes back as null, which callers use at once.
template <class T>
T* Child(QWidget& dialog, const char* name) {
    T* child = dialog.findChild<T*>(name);
    EXPECT_NE(child, nullptr) << name;
    return child;
}

class CommandTypesDialogTest : public test::MasterFixture {
protected:
    // Prepares settings folder, clock and link in that order, so that a dialog built in a test
    // finds an empty settings folder and a link ready for commands.
    void SetUp() override {
        MasterFixture::SetUp();
        // mkdtemp writes the chosen name over the X's, so this has to be a writable array and not
        // a pointer to a literal.
        char pattern[] = "/tmp/orvo_cmd_XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir_ = pattern;
        CConfigMgr::Instance().SetConfigDir(dir_ + "/");
        // A fixed local time keeps the tests independent of the hour they run at.
        platform::SetLocalTimeSource([] { return test::CommandTime(); });
        StartMaster([&](Iec104Params& p) {
            p.remotePort = device_.Port();
            p.pollingKwhInterval = 0;
        });
        ASSERT_TRUE(Pump([&] { return LinkActive(); }));
    }
    // Runs even when SetUp stopped at a failed ASSERT. The master goes first, while the settings
    // folder it was started with still exists; an empty dir_ removes nothing.
    void TearDown() override {
        MasterFixture::TearDown();
        platform::SetLocalTimeSource({});
        std::filesystem::remove_all(dir_);
    }
    // Device and dialogs share the test's thread: the device answers only when polled, and posted
    // events reach a dialog only when Qt's loop runs. Each turn therefore serves both before it
    // asks whether the wait is over.
    bool Pump(const std::function<bool()>& done) {
        return PumpUntil([&] {
            device_.Poll();
            QCoreApplication::processEvents();
            return done();
        });
    }
    std::vector<uint8_t> Asdu(size_t i) const {
        const auto frames = device_.IFrames();
        if (i >= frames.size()) return {};
        return std::vector<uint8_t>(frames[i].begin() + 6, frames[i].end());
    }

    std::string dir_;
    test::ScriptedDevice device_;
    MessageBoxRecorder boxes;
};

TEST_F(CommandTypesDialogTest, DoubleCommandWithQualifierSelectThenExecute) {
    {
        CDlgYK dlg(*master_);
        dlg.show();
        EXPECT_TRUE(Child<QCheckBox>(dlg, "timeTag")->isEnabled());  // 104 has them
        Child<QLineEdit>(dlg, "point")->setText("1");
        Child<QComboBox>(dlg, "type")->setCurrentIndex(1);  // 双点
        Child<QComboBox>(dlg, "qu")->setCurrentIndex(2);    // 长脉冲
        EXPECT_EQ(Child<QRadioButton>(dlg, "on")->text(), QString::fromUtf8("合(ON)"));
        Child<QRadioButton>(dlg, "on")->setChecked(true);
        Child<QPushButton>(dlg, "select")->click();
        // Execute becomes enabled only through the device's confirmation of the select, so this
        // waits for the full round trip.
        ASSERT_TRUE(Pump([&] { return Child<QPushButton>(dlg, "execute")->isEnabled(); }));
        EXPECT_EQ(Child<QLabel>(dlg, "status")->text(),
                  QString::fromUtf8("已预置 点号1 合，剩余 10 秒"));
        Child<QPushButton>(dlg, "execute")->click();
        // Said in place, the dialog staying open.
        ASSERT_TRUE(Pump([&] {
            return Child<QLabel>(dlg, "status")->text() ==
                   QString::fromUtf8("遥控执行成功!（点号1 合）");
        }));
        EXPECT_TRUE(dlg.isVisible());
    }
    // 0x2E is type 46 and 0x06 activation; point 1 goes out as address 0x6002, low octet first.
    // The last octet is 0x80 for select, plus qualifier 2 shifted left by two (0x08), plus 2 for
    // on: 0x8A. The execute below differs only in the select bit, 0x0A.
    EXPECT_EQ(Asdu(0), test::Bytes({0x2E, 0x01, 0x06, 0x00, 0x01, 0x00, 0x02, 0x60, 0x00, 0x8A}));
    EXPECT_EQ(Asdu(1), test::Bytes({0x2E, 0x01, 0x06, 0x00, 0x01, 0x00, 0x02, 0x60, 0x00, 0x0A}));
    EXPECT_TRUE(boxes.boxes.empty());

    // The next dialog offers the same choices, and step commands say 降/升.
    const CommandChoices stored = CToolSettings::LoadCommandChoices();
    EXPECT_EQ(stored.controlType, 46);
    EXPECT_EQ(stored.qu, 2);
    CDlgYK again(*master_);
    EXPECT_EQ(Child<QLineEdit>(again, "point")->text(), QString::fromUtf8("1"));
    EXPECT_EQ(Child<QComboBox>(again, "type")->currentIndex(), 1);
    EXPECT_EQ(Child<QComboBox>(again, "qu")->currentIndex(), 2);
    // Changing the type relabels the two buttons in the open dialog, for the eye and for screen
    // readers.
    Child<QComboBox>(again, "type")->setCurrentIndex(2);
    EXPECT_EQ(Child<QRadioButton>(again, "off")->text(), QString::fromUtf8("降"));
    EXPECT_EQ(Child<QRadioButton>(again, "on")->accessibleName(), QString::fromUtf8("升"));
}

TEST_F(CommandTypesDialogTest, NormalisedSetpointWithSelect) {
    {
        CDlgYT dlg(*master_);
        dlg.show();
        Child<QLineEdit>(dlg, "point")->setText("1");
        Child<QLineEdit>(dlg, "value")->setText("0.5");
        Child<QComboBox>(dlg, "type")->setCurrentIndex(0);  // 归一化
        Child<QSpinBox>(dlg, "ql")->setValue(3);
        Child<QCheckBox>(dlg, "selectFirst")->setChecked(true);
        // With selectFirst checked the one button serves twice: this click sends the select, the
        // next one the execute.
        Child<QPushButton>(dlg, "execute")->click();
        ASSERT_TRUE(Pump([&] {
            return Child<QLabel>(dlg, "status")->text() ==
                   QString::fromUtf8("已预置 点号1 设定值0.5，剩余 10 秒");
        }));
        ASSERT_TRUE(Child<QPushButton>(dlg, "execute")->isEnabled());
        // What was selected stays as it was until the select ends.
        EXPECT_TRUE(Child<QLineEdit>(dlg, "point")->isReadOnly());
        EXPECT_TRUE(Child<QLineEdit>(dlg, "value")->isReadOnly());
        for (const char* choice : {"type", "ql", "timeTag", "selectFirst"})
            EXPECT_FALSE(Child<QWidget>(dlg, choice)->isEnabled()) << choice;
        Child<QPushButton>(dlg, "execute")->click();
        ASSERT_TRUE(Pump([&] {
            return Child<QLabel>(dlg, "status")->text() ==
                   QString::fromUtf8("遥调执行成功!（点号1 设定值0.5）");
        }));
        EXPECT_TRUE(dlg.isVisible());
    }
    // 0.5 is sent as 0.5 * 32768 = 16384 = 0x4000, low octet first. The last octet is the
    // qualifier 3 with the select bit 0x80, which the execute leaves out.
    EXPECT_EQ(Asdu(0), test::Bytes({0x30, 0x01, 0x06, 0x00, 0x01, 0x00, 0x02, 0x62, 0x00, 0x00,
                                    0x40, 0x83}));
    EXPECT_EQ(Asdu(1), test::Bytes({0x30, 0x01, 0x06, 0x00, 0x01, 0x00, 0x02, 0x62, 0x00, 0x00,
                                    0x40, 0x03}));
    EXPECT_TRUE(boxes.boxes.empty());
    EXPECT_TRUE(CToolSettings::LoadCommandChoices().setpointSelect);

    // A value outside the type's range is named and nothing is sent.
    CDlgYT bad(*master_);
    // The type is not chosen here: the normalised type comes from the dialog before. Its largest
    // value is 32767 / 32768 = 0.999969482, so 1 is just outside, and the count below stays at the
    // two frames sent above.
    bad.show();
    Child<QLineEdit>(bad, "point")->setText("1");
    Child<QLineEdit>(bad, "value")->setText("1");
    Child<QPushButton>(bad, "execute")->click();
    EXPECT_NE(Child<QLabel>(bad, "status")->text().indexOf(QString::fromUtf8("-1 ~ 0.999969482")),
              -1);
    EXPECT_EQ(device_.IFrames().size(), 2u);
}

// A setpoint's select left by closing the dialog is deselected at the device,
// and the output pane says a setpoint, not a remote control, was cancelled.
TEST_F(CommandTypesDialogTest, ClosingWithASetpointSelectSaysTheSetpointWasCancelled) {
    CDlgYT dlg(*master_);
    dlg.show();
    Child<QLineEdit>(dlg, "point")->setText("1");
    Child<QLineEdit>(dlg, "value")->setText("0.5");
    Child<QComboBox>(dlg, "type")->setCurrentIndex(0);  // 归一化
    Child<QCheckBox>(dlg, "selectFirst")->setChecked(true);
    Child<QPushButton>(dlg, "execute")->click();
    // Holding means that the select was confirmed and waits for its execute; closing earlier would
    // test another path.
    ASSERT_TRUE(Pump([&] { return dlg.IsHolding(); }));
    Child<QPushButton>(dlg, "cancel")->click();
    ASSERT_TRUE(Pump([&] { return device_.IFrames().size() == 2; }));
    // The mask removes the P/N and test bits, which share the octet with the cause.
    EXPECT_EQ(Asdu(1)[2] & 0x3F, 8);  // deactivation
    EXPECT_TRUE(HasLine("遥调已取消"));
    EXPECT_FALSE(HasLine("遥控已取消"));
}

// Reset process and parameter of measured value from the 其他命令 dialogs:
// each confirmation said in place, the dialog ready to send again.
TEST_F(CommandTypesDialogTest, OtherCommandsDialogs) {
    auto status = [](CDlgOtherCommand& d) {
        return Child<QLabel>(d, "status")->text().toStdString();
    };
    {
        CDlgOtherCommand reset(ids::ID_CMD_RESET, *master_);
        reset.show();
        // A process reset addresses no point, hence object address 0 in the frame checked below.
        EXPECT_FALSE(Child<QLineEdit>(reset, "point")->isVisible());
        Child<QSpinBox>(reset, "qualifier")->setValue(2);
        Child<QPushButton>(reset, "send")->click();
        ASSERT_TRUE(Pump([&] { return status(reset) == "复位进程命令确认成功!"; }));
        EXPECT_TRUE(reset.isVisible());
        EXPECT_TRUE(Child<QPushButton>(reset, "send")->isEnabled());
    }
    // Point 1 of the parameter dialog becomes 0x4001 + 1 = 0x4002 on the wire.
    master_->YcBase = 0x4001;
    {
        CDlgOtherCommand param(ids::ID_CMD_PARAMETER, *master_);
        param.show();
        Child<QLineEdit>(param, "point")->setText("1");
        Child<QLineEdit>(param, "value")->setText("2.5");
        Child<QComboBox>(param, "kind")->setCurrentIndex(3);  // 传送上限
        Child<QCheckBox>(param, "pop")->setChecked(true);
        Child<QPushButton>(param, "send")->click();
        ASSERT_TRUE(Pump([&] { return status(param) == "测量值参数确认成功!"; }));
    }
    EXPECT_EQ(Asdu(0), test::Bytes({0x69, 0x01, 0x06, 0x00, 0x01, 0x00, 0x00, 0x00, 0x00, 0x02}));
    // 2.5 is the short float 0x40200000, low octet first. The qualifier is kind index 3 sent as 4,
    // plus 0x80 for the checked pop box: 0x84.
    EXPECT_EQ(Asdu(1), test::Bytes({0x70, 0x01, 0x06, 0x00, 0x01, 0x00, 0x02, 0x40, 0x00, 0x00,
                                    0x00, 0x20, 0x40, 0x84}));
    EXPECT_TRUE(boxes.boxes.empty());
    // Each dialog offers its own point again; activation has none yet.
    CDlgOtherCommand param(ids::ID_CMD_PARAMETER, *master_);
    EXPECT_EQ(Child<QLineEdit>(param, "point")->text(), QString::fromUtf8("1"));
    CDlgOtherCommand activate(ids::ID_CMD_ACTIVATE, *master_);
    EXPECT_TRUE(Child<QLineEdit>(activate, "point")->text().isEmpty());
}

// A read asks with cause 5 and ends with the device's answer: the value
// read, or its refusal.
TEST_F(CommandTypesDialogTest, ReadEndsWithTheValueOrTheRefusal) {
    {
        CDlgOtherCommand read(ids::ID_CMD_READ, *master_);
        read.show();
        Child<QLineEdit>(read, "point")->setText("16385");
        Child<QPushButton>(read, "send")->click();
        ASSERT_TRUE(Pump([&] {
            return Child<QLabel>(read, "status")->text() ==
                   QString::fromUtf8("读命令确认成功! 值=0.000");
        }));
        EXPECT_TRUE(read.isVisible());
    }
    ASSERT_FALSE(Asdu(0).empty());
    EXPECT_EQ(Asdu(0)[2], 5);
    // From here the test writes the device's answer itself.
    device_.confirmCommands = false;
    CDlgOtherCommand read(ids::ID_CMD_READ, *master_);
    read.show();
    // The read that succeeded left its point behind for this dialog.
    EXPECT_EQ(Child<QLineEdit>(read, "point")->text(), QString::fromUtf8("16385"));
    Child<QLineEdit>(read, "point")->setText("16386");
    Child<QPushButton>(read, "send")->click();
    ASSERT_TRUE(Pump([&] { return !Asdu(1).empty(); }));
    // A refusal mirrors the command with another cause octet: 0x40 for P/N plus 45 gives 0x6D,
    // while type and address stay those of the read that is waiting.
    std::vector<uint8_t> refusal = Asdu(1);
    refusal[2] = 0x40 | 45;  // unknown cause, P/N
    device_.SendAsdu(refusal);
    ASSERT_TRUE(Pump([&] { return boxes.boxes.size() == 1; }));
    EXPECT_TRUE(read.isVisible());
    EXPECT_EQ(Child<QLabel>(read, "status")->text(), QString::fromUtf8("命令被拒绝"));
    EXPECT_EQ(boxes.boxes[0].text, "读命令被拒绝，请检查!");
}

}  // namespace
}  // namespace orvo::gui
