#include "dialogs/dlg_yt.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <initializer_list>

#include "config/tool_settings.h"
#include "dialogs/dialog_common.h"
#include "iec60870/asdu_types.h"
#include "iec60870/command_checks.h"
#include "iec60870/command_encoding.h"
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
constexpr const char* kConfirmedBox = "遥调执行成功!";
constexpr const char* kRefused = "遥调被拒绝";
// Where the point of the last successful setpoint is kept.
constexpr const char* kPointKey = "setpoint";
constexpr const char* kRefusedBox = "遥调被拒绝，请检查!";
constexpr const char* kTypeName = "设点类型";
constexpr const char* kTypes[] = {"归一化", "标度化", "短浮点", "32位串"};
constexpr const char* kSelect = "选择执行";
constexpr const char* kQlLabel = "QL:";
constexpr const char* kSelectLapsed = "遥调预置已失效，请重新选择执行!";
// What the 32位串 field takes: the same rule as orvo-cli's (ReadBitstringText).
constexpr const char* kBitsHint = "32位串：0x 加 1~8 位十六进制数字，如 0x0000FFFF";
constexpr const char* kBitsExample = "0x0000FFFF";

QString T(const char* text) {
    return QString::fromUtf8(text);
}

}  // namespace

CDlgYT::CDlgYT(IOrvoMaster& master, QWidget* parent)
    : CDlgCommand(master, false, kCaption, parent) {
    auto* valueLabel = new QLabel(T(kValueLabel), this);
    value_ = new QLineEdit(this);  // any text: sign, decimals, exponent
    value_->setObjectName("value");
    value_->setAccessibleName(FieldName(kValueLabel));
    valueLabel->setBuddy(value_);
    value_->setMinimumWidth(DialogUnits(*this, 55, 0).width());

    execute_ = new QPushButton(T(dialog_text::kExecute), this);
    execute_->setObjectName("execute");

    MakeTypeChoice(kTypeName, kTypes);
    select_ = new QCheckBox(T(kSelect), this);
    select_->setObjectName("selectFirst");
    select_->setAccessibleName(T(kSelect));
    auto* qlLabel = new QLabel(T(kQlLabel), this);
    ql_ = new QSpinBox(this);
    ql_->setObjectName("ql");
    ql_->setAccessibleName(FieldName(kQlLabel));
    ql_->setRange(0, 127);
    qlLabel->setBuddy(ql_);

    RememberPointAs(kPointKey);
    const CommandChoices choices = CToolSettings::LoadCommandChoices();
    type_->setCurrentIndex(choices.setpointType - 48);
    ql_->setValue(choices.ql);
    timeTag_->setChecked(choices.setpointTime && timeTag_->isEnabled());
    select_->setChecked(choices.setpointSelect);

    Arrange({valueLabel, value_}, {value_}, {execute_}, 3, QSize(240, 140),
            {type_, qlLabel, ql_, timeTag_, select_});

    OnTypeChanged();
    connect(type_, &QComboBox::currentIndexChanged, this, [this] { OnTypeChanged(); });
    SetExecuteEnabled(true);
    connect(execute_, &QPushButton::clicked, this, [this] { OnExecute(); });
}

void CDlgYT::SetExecuteEnabled(bool enabled) {
    // Execute stays the default button even while disabled, so Enter during
    // a pending setpoint does nothing rather than close the dialog.
    execute_->setEnabled(enabled);
    execute_->setDefault(true);
}

uint8_t CDlgYT::ChosenType() const {
    const auto ti = static_cast<uint8_t>(iec60870::C_SE_NA_1 + type_->currentIndex());
    return timeTag_->isChecked() ? iec60870::WithTimeTag(ti) : ti;
}

void CDlgYT::OnTypeChanged() {
    // The bitstring has neither select nor QL.
    const bool bits = type_->currentIndex() == 3;
    select_->setEnabled(!bits);
    ql_->setEnabled(!bits);
    value_->setPlaceholderText(bits ? T(kBitsExample) : QString());
    value_->setToolTip(bits ? T(kBitsHint) : QString());
    value_->setAccessibleDescription(bits ? T(kBitsHint) : QString());
}

void CDlgYT::LockChoices() {
    held_ = FieldName(dialog_text::kPointLabel) + point_->text() + ' ' + FieldName(kValueLabel) +
            value_->text().trimmed();
    for (QWidget* w :
         std::initializer_list<QWidget*>{point_, value_, type_, ql_, timeTag_, select_})
        Lock(w, true);
}

void CDlgYT::UnlockChoices() {
    held_.clear();
    for (QWidget* w : std::initializer_list<QWidget*>{point_, value_, type_}) Lock(w, false);
    timeTag_->setEnabled(master_.HasTimeTaggedCommands());
    OnTypeChanged();
}

bool CDlgYT::Plain() const {
    return ChosenType() == iec60870::C_SE_NC_1 && ql_->value() == 0 && !select_->isChecked();
}

void CDlgYT::RememberChoices() const {
    CommandChoices choices = CToolSettings::LoadCommandChoices();
    choices.setpointType = 48 + type_->currentIndex();
    choices.ql = ql_->value();
    choices.setpointTime = timeTag_->isChecked();
    choices.setpointSelect = select_->isChecked();
    // Written only when changed: a dialog used as it opened leaves the file alone.
    if (!(choices == CToolSettings::LoadCommandChoices()))
        CToolSettings::SaveCommandChoices(choices);
}

void CDlgYT::OnExecute() {
    TraceScope scope("CDlgYT::OnExecute");
    if (procedure_.SelectConfirmed()) {
        // The execute after the setpoint's select.
        if (!procedure_.Execute()) return;
        StopHold();
        StartCountdown();
        ShowStatus(T(dialog_text::kExecuting));
        SetExecuteEnabled(false);
        return;
    }
    if (!Plain()) {
        if (point_->text().isEmpty()) {
            platform::ShowMessageBox(dialog_text::kEnterPoint, dialog_text::kHint,
                                     platform::MessageBoxIcon::Warning);
            return;
        }
        const std::string text = value_->text().toStdString();
        CommandSpec spec;
        spec.ti = ChosenType();
        const std::string fault = ReadCommandValueText(spec.ti, text, spec.value);
        if (fault == kEnterValue) {
            platform::ShowMessageBox(kEnterValue, dialog_text::kHint,
                                     platform::MessageBoxIcon::Warning);
            return;
        }
        if (!fault.empty()) {
            CWndInfo::PostOutputText(fault, COLOR_RED);
            ShowStatus(QString::fromStdString(fault));
            return;
        }
        if (!ReadAddress(master_.YtBase, spec.address)) return;
        const bool selectFirst = select_->isChecked() && select_->isEnabled();
        spec.qualifier = static_cast<uint8_t>(ql_->isEnabled() ? ql_->value() : 0);
        TakeTimeout();
        RememberChoices();
        // A select left outstanding is cancelled when the dialog closes.
        SetControlWait(selectFirst);
        LockChoices();
        procedure_.Command(spec, selectFirst ? CommandMode::Select : CommandMode::Direct);
        StartCountdown();
        ShowStatus(T(dialog_text::kExecuting));
        SetExecuteEnabled(false);
        return;
    }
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
        ShowStatus(QString::fromStdString(line));
        return;
    }
    int32_t address = 0;
    if (!ReadAddress(master_.YtBase, address)) return;
    TakeTimeout();
    RememberChoices();
    SetControlWait(false);
    LockChoices();
    procedure_.Setpoint(address, setpoint);
    StartCountdown();
    ShowStatus(T(dialog_text::kExecuting));
    SetExecuteEnabled(false);
}

void CDlgYT::OnTimedOut(CommandKind) {
    const QString text = Named(kTimedOut);
    platform::ShowMessageBox(text.toStdString(), dialog_text::kTimeoutTitle,
                             platform::MessageBoxIcon::Warning);
    UnlockChoices();
    // What happened stays in view once the box is gone.
    ShowOutcome(text, false);
    SetExecuteEnabled(true);
}

void CDlgYT::OnHoldExpired() {
    // Not executed in time: the select is cancelled at the device, as on
    // closing, and the setpoint may be chosen anew.
    const QString text = Named(kSelectLapsed);
    procedure_.Cancel();
    UnlockChoices();
    SetExecuteEnabled(true);
    ShowOutcome(text, false);
    platform::ShowMessageBox(text.toStdString(), dialog_text::kTimeoutTitle,
                             platform::MessageBoxIcon::Warning);
}

void CDlgYT::OnCommandResult(const CCommandProcedure::Result& result) {
    using Outcome = CCommandProcedure::Outcome;
    if (result.command != CommandKind::Setpoint && result.command != CommandKind::Select &&
        result.command != CommandKind::Execute && result.command != CommandKind::Cancel) {
        return;
    }
    switch (result.outcome) {
        case Outcome::SelectConfirmed:
            StopCountdown();
            StartHold();
            ShowHeld();
            SetExecuteEnabled(true);
            execute_->setFocus();
            break;
        case Outcome::CancelConfirmed:
            // Only a select of this dialog's: one that lapsed is over already.
            if (held_.isEmpty()) break;
            StopCountdown();
            StopHold();
            UnlockChoices();
            ShowStatus(T(dialog_text::kReady));
            SetExecuteEnabled(true);
            break;
        case Outcome::Executed:
        case Outcome::Terminated:
        case Outcome::Confirmed: {
            // The end of a setpoint already shown as a success adds nothing.
            if (held_.isEmpty()) break;
            // Said in place, the dialog ready for the next setpoint: no box
            // to dismiss, and the point is there again the next time it opens.
            StopCountdown();
            StopHold();
            const QString text = Named(kConfirmedBox);
            KeepPoint();
            UnlockChoices();
            SetExecuteEnabled(true);
            ShowOutcome(text, true);
            break;
        }
        case Outcome::Refused: {
            // The outstation said no: stop waiting, and let the operator try again.
            StopCountdown();
            StopHold();
            const QString box = Named(kRefusedBox);
            ShowOutcome(Named(kRefused), false);
            UnlockChoices();
            SetExecuteEnabled(true);
            platform::ShowMessageBox(box.toStdString(), dialog_text::kHint,
                                     platform::MessageBoxIcon::Warning);
            break;
        }
        case Outcome::NotSent:
        case Outcome::ConnectionLost:
            // The master refused before sending, or the connection ended with
            // the select: its reason at once, no time-out.
            StopCountdown();
            ShowOutcome(Named(result.reason.c_str()), false);
            if (procedure_.SelectConfirmed()) {
                StartHold();  // the execute was not sent: the select is still held
            } else {
                UnlockChoices();
            }
            SetExecuteEnabled(true);
            break;
        default:
            break;
    }
}

}  // namespace orvo::gui
