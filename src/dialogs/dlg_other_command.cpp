/*
 * One dialog class serves five commands: the id given to the constructor settles the caption,
 * which widgets are made and, later, which CommandSpec is built from them. Sending goes from
 * OnSend through ReadCommand to procedure_ and disables the send button; OnCommandResult or
 * OnTimedOut then shows the end and enables it again. Widgets an id does not need stay null, so
 * ReadCommand has to branch on the same ids as the constructor. The menu at the end opens a dialog
 * on the master that runs at the moment of the click.
 */
#include "dialogs/dlg_other_command.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPointer>
#include <QPushButton>
#include <QSpinBox>

#include "dialogs/dialog_common.h"
#include "iec60870/asdu_types.h"
#include "iec60870/command_checks.h"
#include "platform/message_box.h"
#include "platform/text_format.h"
#include "runtime/records.h"
#include "runtime/wnd_info.h"
#include "views/command_action.h"
#include "views/resource_ids.h"

namespace orvo::gui {
namespace {

using namespace iec60870;

constexpr const char* kSend = "发送";
constexpr const char* kAddressLabel = "信息体地址:";
constexpr const char* kValueLabel = "参数值:";
constexpr const char* kTypeName = "参数类型";
// The order carries meaning: ReadCommand adds the chosen index to P_ME_NA_1, so an entry moved
// here would send another type.
constexpr const char* kTypes[] = {"归一化", "标度化", "短浮点"};
constexpr const char* kKindName = "参数类别";
// Index plus one is the kind number in the qualifier, so this order is fixed too: 传送下限, at index
// 2, goes out as 3.
constexpr const char* kKinds[] = {"门限值", "平滑系数", "传送下限", "传送上限"};
constexpr const char* kLpc = "LPC(当地参数改变)";
constexpr const char* kPop = "POP(参数未运行)";
constexpr const char* kQrpLabel = "QRP:";
constexpr const char* kQpaLabel = "QPA:";
constexpr const char* kConfirmed = "确认成功!";
constexpr const char* kRefused = "命令被拒绝";

QString T(const char* text) {
    return QString::fromUtf8(text);
}

// Where the point of the last successful command is kept; none for the
// commands without one.
const char* PointKeyOf(int32_t id) {
    switch (id) {
        case ids::ID_CMD_READ:
            return "read";
        case ids::ID_CMD_PARAMETER:
            return "parameter";
        case ids::ID_CMD_ACTIVATE:
            return "activate";
        default:
            return nullptr;
    }
}

// The default branch stands for ID_CMD_ACTIVATE, so an id added without a case would carry that
// caption. The results are string literals, which lets caption_ keep the bare pointer.
const char* CaptionOf(int32_t id) {
    switch (id) {
        case ids::ID_CMD_READ:
            return "读命令";
        case ids::ID_CMD_TEST:
            return "测试命令";
        case ids::ID_CMD_RESET:
            return "复位进程命令";
        case ids::ID_CMD_PARAMETER:
            return "测量值参数";
        default:
            return "参数激活";
    }
}

}  // namespace

// The `false` goes with how OnSend works: commands are sent directly, with no select outstanding
// that closing would have to cancel.
CDlgOtherCommand::CDlgOtherCommand(int32_t id, IOrvoMaster& master, QWidget* parent)
    : CDlgCommand(master, false, CaptionOf(id), parent), id_(id), caption_(CaptionOf(id)) {
    send_ = new QPushButton(T(kSend), this);
    send_->setObjectName("send");
    send_->setDefault(true);
    std::vector<QWidget*> fields, focus, options;
    if (id == ids::ID_CMD_TEST || id == ids::ID_CMD_RESET) HidePoint();
    if (id == ids::ID_CMD_READ) SetPointLabel(kAddressLabel);
    if (id == ids::ID_CMD_RESET || id == ids::ID_CMD_ACTIVATE) {
        const char* label = id == ids::ID_CMD_RESET ? kQrpLabel : kQpaLabel;
        auto* qualifierLabel = new QLabel(T(label), this);
        qualifier_ = new QSpinBox(this);
        qualifier_->setObjectName("qualifier");
        qualifier_->setAccessibleName(FieldName(label));
        // The upper end is what one byte holds, so the cast to uint8_t in ReadCommand loses
        // nothing.
        qualifier_->setRange(id == ids::ID_CMD_RESET ? 1 : 0, 255);
        // General reset; the parameter of the addressed object.
        qualifier_->setValue(id == ids::ID_CMD_RESET ? 1 : 2);
        qualifierLabel->setBuddy(qualifier_);
        options = {qualifierLabel, qualifier_};
    }
    if (id == ids::ID_CMD_PARAMETER) {
        auto* valueLabel = new QLabel(T(kValueLabel), this);
        value_ = new QLineEdit(this);
        value_->setObjectName("value");
        value_->setAccessibleName(FieldName(kValueLabel));
        valueLabel->setBuddy(value_);
        fields = {valueLabel, value_};
        focus = {value_};
        // This type_ is the class's own member and hides the one of the same name in CDlgCommand;
        // code in the base class does not see it.
        type_ = new NamedChoice(this);
        type_->setObjectName("type");
        type_->setAccessibleName(T(kTypeName));
        for (const char* t : kTypes) type_->addItem(T(t));
        // Index 2 is 短浮点, so an untouched choice sends type 110 + 2 = 112.
        type_->setCurrentIndex(2);
        kind_ = new NamedChoice(this);
        kind_->setObjectName("kind");
        kind_->setAccessibleName(T(kKindName));
        for (const char* k : kKinds) kind_->addItem(T(k));
        lpc_ = new QCheckBox(T(kLpc), this);
        lpc_->setObjectName("lpc");
        lpc_->setAccessibleName(T(kLpc));
        pop_ = new QCheckBox(T(kPop), this);
        pop_->setObjectName("pop");
        pop_->setAccessibleName(T(kPop));
        options = {type_, kind_, lpc_, pop_};
    }
    Arrange(fields, focus, {send_}, fields.empty() ? 2 : 3, QSize(240, 130), options);
    if (const char* key = PointKeyOf(id)) RememberPointAs(key);
    connect(send_, &QPushButton::clicked, this, [this] { OnSend(); });
}

bool CDlgOtherCommand::ReadCommand(CommandSpec& spec) {
    switch (id_) {
        case ids::ID_CMD_READ:
            spec.ti = C_RD_NA_1;
            // Base 0: what is typed is the object address itself, while the two parameter commands
            // add YcBase to a point number. With a base of 1000, point 3 would become 1003 there
            // and stays 3 here.
            return ReadAddress(0, spec.address);
        case ids::ID_CMD_TEST:
            // Each master sends its own: 104 on IEC 101, 107 on IEC 104.
            spec.ti = C_TS_NA_1;
            return true;
        case ids::ID_CMD_RESET:
            spec.ti = C_RP_NA_1;
            spec.qualifier = static_cast<uint8_t>(qualifier_->value());
            return true;
        case ids::ID_CMD_ACTIVATE:
            spec.ti = P_AC_NA_1;
            spec.qualifier = static_cast<uint8_t>(qualifier_->value());
            return ReadAddress(master_.YcBase, spec.address);
        default:
            break;
    }
    // The parameter command goes on here after the switch. The type has to be set before the value
    // is read, because ReadCommandValueText is given it.
    spec.ti = static_cast<uint8_t>(P_ME_NA_1 + type_->currentIndex());
    // The kind sits in the low bits, with LPC and POP above it. 平滑系数, at index 1, gives 2; with
    // LPC ticked it is 0x42, with both boxes 0xC2.
    spec.qualifier =
        static_cast<uint8_t>((kind_->currentIndex() + 1) | (lpc_->isChecked() ? 0x40 : 0) |
                             (pop_->isChecked() ? 0x80 : 0));
    // An empty point is caught before the value is looked at, so the operator is asked for the
    // point first. ReadAddress returns false for it, so the base passed makes no difference.
    if (point_->text().isEmpty()) return ReadAddress(0, spec.address);  // the hint
    // An empty fault text means the value was read; any other text goes to the output and the
    // status line, and nothing is sent.
    const std::string fault =
        ReadCommandValueText(spec.ti, value_->text().toStdString(), spec.value);
    if (!fault.empty()) {
        CWndInfo::PostOutputText(fault, COLOR_RED);
        ShowStatus(QString::fromStdString(fault));
        return false;
    }
    // A point that is filled in but is no number fails only here, after the value has passed.
    return ReadAddress(master_.YcBase, spec.address);
}

// Nothing is started until ReadCommand succeeds, so a bad field leaves the dialog ready for
// another try.
void CDlgOtherCommand::OnSend() {
    CommandSpec spec;
    if (!ReadCommand(spec)) return;
    // Has to come before Command, since the procedure applies this time-out to the next command it
    // gets.
    TakeTimeout();
    procedure_.Command(spec, CommandMode::Direct);
    StartCountdown();
    ShowStatus(T(dialog_text::kExecuting));
    // Keeps the button from starting a second command while this one is awaited. The handlers for
    // its end must enable it again, or this dialog could send nothing more.
    send_->setEnabled(false);
}

// The command kind is left unused, as caption_ already says which command this dialog sends.
void CDlgOtherCommand::OnTimedOut(CommandKind) {
    const std::string text = platform::Format("%s超时，请检查!", caption_);
    platform::ShowMessageBox(text, dialog_text::kTimeoutTitle, platform::MessageBoxIcon::Warning);
    // What happened stays in view once the box is gone.
    ShowOutcome(QString::fromStdString(text), false);
    send_->setEnabled(true);
}

void CDlgOtherCommand::OnCommandResult(const CCommandProcedure::Result& result) {
    using Outcome = CCommandProcedure::Outcome;
    switch (result.outcome) {
        case Outcome::Confirmed: {
            // Only the answer to a command this dialog sent.
            if (!IsCounting()) break;
            StopCountdown();
            // A read ends with the value it read. Said in place, the dialog
            // ready for the next command, the point kept for the next time.
            const std::string value = result.value.empty() ? "" : " 值=" + result.value;
            KeepPoint();
            // A read that brought the value 1.5 shows "读命令确认成功! 值=1.5"; without a value the text
            // stops after the exclamation mark.
            ShowOutcome(QString::fromStdString(
                            platform::Format("%s%s%s", caption_, kConfirmed, value.c_str())),
                        true);
            send_->setEnabled(true);
            break;
        }
        case Outcome::Refused:
            StopCountdown();
            ShowOutcome(T(kRefused), false);
            send_->setEnabled(true);
            // The status line and the button are brought up to date before this box opens; a
            // time-out shows its box first.
            platform::ShowMessageBox(platform::Format("%s被拒绝，请检查!", caption_),
                                     dialog_text::kHint, platform::MessageBoxIcon::Warning);
            break;
        case Outcome::NotSent:
            StopCountdown();
            // The procedure's own reason takes the place of a fixed text, and no box is shown.
            ShowOutcome(QString::fromStdString(result.reason), false);
            send_->setEnabled(true);
            break;
        // Other outcomes do not end the command here: the countdown and the button stay as they
        // are.
        default:
            break;
    }
}

// `master` is copied into the handlers and called when they run, not while the menu is built, so
// the menu can exist before a master does and follows a change of master.
QMenu* MakeOtherCommandsMenu(QWidget* parent, std::function<IOrvoMaster*()> master) {
    auto* menu = new QMenu(T("其他命令"), parent);
    menu->setAccessibleName(T("其他命令"));
    for (int32_t id : {ids::ID_CMD_READ, ids::ID_CMD_TEST, ids::ID_CMD_RESET, ids::ID_CMD_PARAMETER,
                       ids::ID_CMD_ACTIVATE}) {
        QAction* action = MakeCommandAction(id, menu);
        // With `parent` as the context object the connection ends when the window is destroyed, so
        // the handler does not run with a dangling parent.
        QObject::connect(action, &QAction::triggered, parent, [parent, master, id] {
            IOrvoMaster* m = master();
            // Asked again at the click, because the master may have gone since the menu was shown
            // and its actions enabled.
            if (m == nullptr) return;
            // On the heap and watched: the window may take it along while it runs.
            QPointer<CDlgOtherCommand> dialog = new CDlgOtherCommand(id, *m, parent);
            dialog->exec();
            // The pointer is null if the parent has already deleted the dialog, and deleting null
            // does nothing.
            delete dialog.data();
        });
        menu->addAction(action);
    }
    // Only while a master runs.
    QObject::connect(menu, &QMenu::aboutToShow, menu, [menu, master] {
        const bool running = master() != nullptr;
        for (QAction* a : menu->actions()) a->setEnabled(running);
    });
    return menu;
}

}  // namespace orvo::gui
