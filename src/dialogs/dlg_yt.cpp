#include "dialogs/dlg_yt.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include "dialogs/dialog_common.h"
#include "iec60870/command_checks.h"
#include "platform/message_box.h"
#include "runtime/records.h"
#include "runtime/trace.h"
#include "runtime/wnd_info.h"

namespace orvo::gui {
namespace {

constexpr const char* kCaption = "遥调";
constexpr const char* kValueLabel = "设定值:";
constexpr const char* kEnterValue = "请输入设定值!";
constexpr const char* kTimedOut = "遥调超时，请检查!";
constexpr const char* kConfirmed = "遥调成功!";
constexpr const char* kConfirmedBox = "遥调执行成功!";
constexpr const char* kRefused = "遥调被拒绝";
constexpr const char* kRefusedBox = "遥调被拒绝，请检查!";

QString T(const char* text) {
    return QString::fromUtf8(text);
}

}  // namespace

CDlgYT::CDlgYT(IOrvoMaster& master, QWidget* parent)
    : CDlgCommand(master, master.SetpointDialog, false, kCaption, parent) {
    auto* valueLabel = new QLabel(T(kValueLabel), this);
    value_ = new QLineEdit(this);  // any text: sign, decimals, exponent
    value_->setObjectName("value");
    value_->setAccessibleName(FieldName(kValueLabel));
    valueLabel->setBuddy(value_);
    value_->setMinimumWidth(DialogUnits(*this, 55, 0).width());

    execute_ = new QPushButton(T(dialog_text::kExecute), this);
    execute_->setObjectName("execute");

    Arrange({valueLabel, value_}, {value_}, {execute_}, 3, QSize(240, 120));

    SetExecuteEnabled(true);
    connect(execute_, &QPushButton::clicked, this, [this] { OnExecute(); });
}

void CDlgYT::SetExecuteEnabled(bool enabled) {
    // Execute stays the default button even while disabled, so Enter during
    // a pending setpoint does nothing rather than close the dialog.
    execute_->setEnabled(enabled);
    execute_->setDefault(true);
}

void CDlgYT::OnExecute() {
    TraceScope scope("CDlgYT::OnBnClickedExecute");
    if (point_->text().isEmpty()) {
        platform::ShowMessageBox(dialog_text::kEnterPoint, dialog_text::kHint,
                                 platform::MessageBoxIcon::Warning);
        return;
    }
    const std::string value = value_->text().toStdString();
    float setpoint = 0;
    const SetpointTextFault fault = ReadSetpointText(value, setpoint);
    if (fault == SetpointTextFault::Empty) {
        platform::ShowMessageBox(kEnterValue, dialog_text::kHint,
                                 platform::MessageBoxIcon::Warning);
        return;
    }
    if (fault != SetpointTextFault::None) {
        // Only what was typed goes out: anything else is said here and in the
        // output pane, and nothing is sent.
        const std::string line = SetpointTextRefusal(value, fault);
        CWndInfo::PostOutputText(line, COLOR_RED);
        SetStatus(*status_, QString::fromStdString(line));
        return;
    }
    int32_t address = 0;
    if (!ReadAddress(master_.YtBase, address)) return;
    TakeTimeout();
    procedure_.Setpoint(address, setpoint);
    StartCountdown();
    SetStatus(*status_, T(dialog_text::kExecuting));
    SetExecuteEnabled(false);
}

void CDlgYT::OnTimedOut(CommandKind) {
    platform::ShowMessageBox(kTimedOut, dialog_text::kTimeoutTitle,
                             platform::MessageBoxIcon::Warning);
    SetStatus(*status_, T(dialog_text::kReady));
    SetExecuteEnabled(true);
}

void CDlgYT::OnCommandResult(const CCommandProcedure::Result& result) {
    using Outcome = CCommandProcedure::Outcome;
    if (result.command != CommandKind::Setpoint) return;
    switch (result.outcome) {
        case Outcome::Confirmed:
            StopCountdown();
            SetStatus(*status_, T(kConfirmed));
            platform::ShowMessageBox(kConfirmedBox, dialog_text::kHint,
                                     platform::MessageBoxIcon::Information);
            if (IsOpen()) done(QDialog::Accepted);
            break;
        case Outcome::Refused:
            // The outstation said no: stop waiting, and let the operator try again.
            StopCountdown();
            SetStatus(*status_, T(kRefused));
            SetExecuteEnabled(true);
            platform::ShowMessageBox(kRefusedBox, dialog_text::kHint,
                                     platform::MessageBoxIcon::Warning);
            break;
        case Outcome::NotSent:
            // The master refused before sending: its reason at once, no time-out.
            StopCountdown();
            SetStatus(*status_, QString::fromStdString(result.reason));
            SetExecuteEnabled(true);
            break;
        default:
            break;
    }
}

}  // namespace orvo::gui
