#include "dialogs/dlg_yk.h"

#include <QButtonGroup>
#include <QKeySequence>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>

#include "dialogs/dialog_common.h"
#include "platform/message_box.h"
#include "runtime/trace.h"

namespace orvo::gui {
namespace {

constexpr const char* kCaption = "遥控";
constexpr const char* kOff = "分(OFF)";
constexpr const char* kOn = "合(ON)";
constexpr const char* kSelect = "预置";
constexpr const char* kSelectConfirmed = "预置成功, 请点击执行";
constexpr const char* kExecuted = "执行成功!";
constexpr const char* kExecutedBox = "遥控执行成功!";
constexpr const char* kCompleted = "操作完成";
constexpr const char* kSelectFirst = "请先预置成功后再执行!";
constexpr const char* kSelectTimedOut = "遥控预置超时，请检查!";
constexpr const char* kExecuteTimedOut = "遥控执行超时，请检查!";
constexpr const char* kRefused = "遥控被拒绝";
constexpr const char* kRefusedBox = "遥控被拒绝，请检查!";

QString T(const char* text) {
    return QString::fromUtf8(text);
}

}  // namespace

CDlgYK::CDlgYK(IOrvoMaster& master, QWidget* parent)
    : CDlgCommand(master, master.ControlDialog, true, kCaption, parent) {
    off_ = new QRadioButton(T(kOff), this);
    off_->setObjectName("off");
    off_->setAccessibleName(T(kOff));
    on_ = new QRadioButton(T(kOn), this);
    on_->setObjectName("on");
    on_->setAccessibleName(T(kOn));
    auto* state = new QButtonGroup(this);
    state->addButton(off_, 0);
    state->addButton(on_, 1);
    off_->setChecked(true);

    select_ = new QPushButton(T(kSelect), this);
    select_->setObjectName("select");
    execute_ = new QPushButton(T(dialog_text::kExecute), this);
    execute_->setObjectName("execute");
    execute_->setAutoDefault(false);
    execute_->setShortcut(QKeySequence(Qt::ALT | Qt::Key_E));

    Arrange({off_, on_}, {off_, on_}, {select_, execute_}, 4, QSize(240, 130));

    SetButtons(true, false);
    connect(select_, &QPushButton::clicked, this, [this] { OnSelect(); });
    connect(execute_, &QPushButton::clicked, this, [this] { OnExecute(); });
}

int CDlgYK::PendingCommand() const {
    if (!IsCounting()) return PENDING_NONE;
    switch (procedure_.Awaiting()) {
        case CommandKind::Select:
            return PENDING_SELECT;
        case CommandKind::Execute:
            return PENDING_EXECUTE;
        default:
            return PENDING_NONE;
    }
}

void CDlgYK::SetButtons(bool selectEnabled, bool executeEnabled) {
    select_->setEnabled(selectEnabled);
    execute_->setEnabled(executeEnabled);
    // Enter presses select when it may start; it never executes, nor closes.
    select_->setDefault(selectEnabled);
}

void CDlgYK::BackToReady() {
    SetStatus(*status_, T(dialog_text::kReady));
    SetButtons(true, false);
}

void CDlgYK::OnSelect() {
    TraceScope scope("CDlgYK::OnBnClickedSelect");
    int32_t address = 0;
    if (!ReadAddress(master_.YkBase, address)) return;
    const int32_t value = on_->isChecked() ? 1 : 0;
    TakeTimeout();
    procedure_.Select(address, value);
    StartCountdown();
}

void CDlgYK::OnExecute() {
    TraceScope scope("CDlgYK::OnBnClickedExecute");
    if (!procedure_.Execute()) {
        platform::ShowMessageBox(kSelectFirst, dialog_text::kHint,
                                 platform::MessageBoxIcon::Warning);
        return;
    }
    StartCountdown();
    SetStatus(*status_, T(dialog_text::kExecuting));
    SetButtons(select_->isEnabled(), false);
}

void CDlgYK::OnCancelPressed() {
    TraceScope scope("CDlgYK::OnBnClickedCancel");
    procedure_.Cancel();
}

void CDlgYK::OnTimedOut(CommandKind command) {
    platform::ShowMessageBox(command == CommandKind::Select ? kSelectTimedOut : kExecuteTimedOut,
                             dialog_text::kTimeoutTitle, platform::MessageBoxIcon::Warning);
    BackToReady();
}

void CDlgYK::OnCommandResult(const CCommandProcedure::Result& result) {
    using Outcome = CCommandProcedure::Outcome;
    const CommandKind command = result.command;
    if (command != CommandKind::Select && command != CommandKind::Execute &&
        command != CommandKind::Cancel) {
        return;  // a setpoint or an interrogation is none of this dialog's business
    }
    switch (result.outcome) {
        case Outcome::SelectConfirmed:
            StopCountdown();
            SetStatus(*status_, T(kSelectConfirmed));
            SetButtons(false, true);
            execute_->setFocus();
            break;
        case Outcome::Executed:
            StopCountdown();
            SetStatus(*status_, T(kExecuted));
            platform::ShowMessageBox(kExecutedBox, dialog_text::kHint,
                                     platform::MessageBoxIcon::Information);
            if (IsOpen()) done(QDialog::Accepted);
            break;
        case Outcome::Terminated:
            StopCountdown();
            SetStatus(*status_, T(kCompleted));
            done(QDialog::Accepted);
            break;
        case Outcome::CancelConfirmed:
            StopCountdown();
            BackToReady();
            break;
        case Outcome::Refused:
            // The outstation said no: there is nothing left to wait for.
            StopCountdown();
            SetStatus(*status_, T(kRefused));
            SetButtons(true, false);
            platform::ShowMessageBox(kRefusedBox, dialog_text::kHint,
                                     platform::MessageBoxIcon::Warning);
            break;
        case Outcome::NotSent:
            // The master refused before sending: its reason at once, no
            // time-out to wait for, unless an earlier command is still under way.
            SetStatus(*status_, QString::fromStdString(result.reason));
            if (procedure_.Awaiting() != CommandKind::None) break;
            StopCountdown();
            if (procedure_.SelectConfirmed()) {
                SetButtons(false, true);
            } else {
                SetButtons(true, false);
            }
            break;
        case Outcome::Confirmed:
        case Outcome::TimedOut:
            break;
    }
}

}  // namespace orvo::gui
