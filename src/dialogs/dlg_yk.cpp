#include "dialogs/dlg_yk.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QKeySequence>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <initializer_list>

#include "config/tool_settings.h"
#include "dialogs/dialog_common.h"
#include "iec60870/asdu_types.h"
#include "iec60870/command_encoding.h"
#include "platform/message_box.h"
#include "runtime/trace.h"

namespace orvo::gui {
namespace {

constexpr const char* kCaption = "遥控";
constexpr const char* kOff = "分(OFF)";
constexpr const char* kOn = "合(ON)";
constexpr const char* kLower = "降";
constexpr const char* kHigher = "升";
constexpr const char* kTypeName = "命令类型";
constexpr const char* kTypes[] = {"单点", "双点", "步调节"};
constexpr const char* kDirect = "直接执行";
constexpr const char* kQualifierLabel = "限定词:";
constexpr const char* kQualifiers[] = {"无定义", "短脉冲", "长脉冲", "持续输出"};
constexpr const char* kOffWord = "分";
constexpr const char* kOnWord = "合";
constexpr const char* kSelect = "预置";
constexpr const char* kSelectLapsed = "遥控预置已失效，请重新预置!";
constexpr const char* kExecutedBox = "遥控执行成功!";
constexpr const char* kCompleted = "操作完成";
constexpr const char* kSelectFirst = "请先预置成功后再执行!";
constexpr const char* kSelectTimedOut = "遥控预置超时，请检查!";
constexpr const char* kExecuteTimedOut = "遥控执行超时，请检查!";
constexpr const char* kRefused = "遥控被拒绝";
// Where the point of the last successful control is kept.
constexpr const char* kPointKey = "remote_control";
constexpr const char* kRefusedBox = "遥控被拒绝，请检查!";

QString T(const char* text) {
    return QString::fromUtf8(text);
}

}  // namespace

CDlgYK::CDlgYK(IOrvoMaster& master, QWidget* parent) : CDlgCommand(master, true, kCaption, parent) {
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

    MakeTypeChoice(kTypeName, kTypes);
    direct_ = new QCheckBox(T(kDirect), this);
    direct_->setObjectName("direct");
    direct_->setAccessibleName(T(kDirect));
    auto* quLabel = new QLabel(T(kQualifierLabel), this);
    qu_ = new NamedChoice(this);
    qu_->setObjectName("qu");
    qu_->setAccessibleName(FieldName(kQualifierLabel));
    for (const char* q : kQualifiers) qu_->addItem(T(q));
    quLabel->setBuddy(qu_);

    RememberPointAs(kPointKey);
    const CommandChoices choices = CToolSettings::LoadCommandChoices();
    type_->setCurrentIndex(choices.controlType - 45);
    qu_->setCurrentIndex(choices.qu);
    timeTag_->setChecked(choices.controlTime && timeTag_->isEnabled());

    Arrange({off_, on_}, {off_, on_}, {select_, execute_}, 4, QSize(240, 150),
            {type_, quLabel, qu_, timeTag_, direct_});

    OnTypeChanged();
    OnDirectToggled();
    connect(type_, &QComboBox::currentIndexChanged, this, [this] { OnTypeChanged(); });
    connect(direct_, &QCheckBox::toggled, this, [this] { OnDirectToggled(); });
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

void CDlgYK::OnTypeChanged() {
    const bool step = type_->currentIndex() == 2;
    off_->setText(T(step ? kLower : kOff));
    off_->setAccessibleName(off_->text());
    on_->setText(T(step ? kHigher : kOn));
    on_->setAccessibleName(on_->text());
}

void CDlgYK::OnDirectToggled() {
    if (!held_.isEmpty()) return;
    if (procedure_.Awaiting() != CommandKind::None || procedure_.SelectConfirmed()) return;
    SetButtons(!direct_->isChecked(), direct_->isChecked());
}

bool CDlgYK::Plain() const {
    return type_->currentIndex() == 0 && !timeTag_->isChecked() && qu_->currentIndex() == 0 &&
           !direct_->isChecked();
}

CommandSpec CDlgYK::ChosenCommand(int32_t address) const {
    const auto ti = static_cast<uint8_t>(iec60870::C_SC_NA_1 + type_->currentIndex());
    CommandSpec spec;
    spec.ti = timeTag_->isChecked() ? iec60870::WithTimeTag(ti) : ti;
    spec.address = address;
    // Single: 0 off, 1 on; double and step: 1 off (lower), 2 on (higher).
    const bool on = on_->isChecked();
    spec.value = ti == iec60870::C_SC_NA_1 ? (on ? 1 : 0) : (on ? 2 : 1);
    spec.qualifier = static_cast<uint8_t>(qu_->currentIndex());
    return spec;
}

void CDlgYK::RememberChoices() const {
    // Not 直接执行: a control that skips the select is chosen anew each time.
    CommandChoices choices = CToolSettings::LoadCommandChoices();
    choices.controlType = 45 + type_->currentIndex();
    choices.qu = qu_->currentIndex();
    choices.controlTime = timeTag_->isChecked();
    // Written only when changed: a dialog used as it opened leaves the file alone.
    if (!(choices == CToolSettings::LoadCommandChoices()))
        CToolSettings::SaveCommandChoices(choices);
}

void CDlgYK::LockChoices() {
    const bool on = on_->isChecked();
    const bool step = type_->currentIndex() == 2;
    const char* state = step ? (on ? kHigher : kLower) : (on ? kOnWord : kOffWord);
    held_ = FieldName(dialog_text::kPointLabel) + point_->text() + ' ' + T(state);
    for (QWidget* w :
         std::initializer_list<QWidget*>{point_, off_, on_, type_, qu_, timeTag_, direct_})
        Lock(w, true);
}

void CDlgYK::UnlockChoices() {
    held_.clear();
    for (QWidget* w : std::initializer_list<QWidget*>{point_, off_, on_, type_, qu_, direct_})
        Lock(w, false);
    timeTag_->setEnabled(master_.HasTimeTaggedCommands());
}

void CDlgYK::SetButtons(bool selectEnabled, bool executeEnabled) {
    select_->setEnabled(selectEnabled);
    execute_->setEnabled(executeEnabled);
    // Enter presses select when it may start; it never executes, nor closes.
    select_->setDefault(selectEnabled);
}

void CDlgYK::BackToReady() {
    ShowStatus(T(dialog_text::kReady));
    SetButtons(!direct_->isChecked(), direct_->isChecked());
}

void CDlgYK::OnSelect() {
    TraceScope scope("CDlgYK::OnSelect");
    int32_t address = 0;
    if (!ReadAddress(master_.YkBase, address)) return;
    const int32_t value = on_->isChecked() ? 1 : 0;
    TakeTimeout();
    RememberChoices();
    // What is selected is what the execute acts on: nothing changes until
    // the select has ended.
    LockChoices();
    if (Plain()) {
        procedure_.Select(address, value);
    } else {
        procedure_.Command(ChosenCommand(address), CommandMode::Select);
    }
    StartCountdown();
}

void CDlgYK::OnExecute() {
    TraceScope scope("CDlgYK::OnExecute");
    if (direct_->isChecked() && !procedure_.SelectConfirmed()) {
        // Executed at once, without a select (S/E = 0).
        int32_t address = 0;
        if (!ReadAddress(master_.YkBase, address)) return;
        TakeTimeout();
        RememberChoices();
        LockChoices();
        procedure_.Command(ChosenCommand(address), CommandMode::Direct);
    } else if (!procedure_.Execute()) {
        platform::ShowMessageBox(kSelectFirst, dialog_text::kHint,
                                 platform::MessageBoxIcon::Warning);
        return;
    }
    StopHold();
    StartCountdown();
    ShowStatus(T(dialog_text::kExecuting));
    SetButtons(select_->isEnabled(), false);
}

void CDlgYK::OnCancelPressed() {
    TraceScope scope("CDlgYK::OnCancelPressed");
    procedure_.Cancel();
}

void CDlgYK::OnHoldExpired() {
    // Not executed in time: the select is cancelled at the device, as on
    // closing, and a new one may start.
    const QString text = Named(kSelectLapsed);
    procedure_.Cancel();
    UnlockChoices();
    SetButtons(!direct_->isChecked(), direct_->isChecked());
    ShowOutcome(text, false);
    platform::ShowMessageBox(text.toStdString(), dialog_text::kTimeoutTitle,
                             platform::MessageBoxIcon::Warning);
}

void CDlgYK::OnTimedOut(CommandKind command) {
    const QString text = Named(command == CommandKind::Select ? kSelectTimedOut : kExecuteTimedOut);
    platform::ShowMessageBox(text.toStdString(), dialog_text::kTimeoutTitle,
                             platform::MessageBoxIcon::Warning);
    UnlockChoices();
    BackToReady();
    // What happened stays in view once the box is gone.
    ShowOutcome(text, false);
}

void CDlgYK::Succeeded(const char* text) {
    // Said in place, the dialog ready for the next control: no box to
    // dismiss, and the point is there again the next time it opens.
    StopCountdown();
    StopHold();
    const QString shown = Named(text);
    KeepPoint();
    UnlockChoices();
    SetButtons(!direct_->isChecked(), direct_->isChecked());
    ShowOutcome(shown, true);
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
            StartHold();
            ShowHeld();
            SetButtons(false, true);
            execute_->setFocus();
            break;
        case Outcome::Executed:
            Succeeded(kExecutedBox);
            break;
        case Outcome::Terminated:
            // The end of an execute already shown as a success adds nothing.
            if (held_.isEmpty()) break;
            Succeeded(kCompleted);
            break;
        case Outcome::CancelConfirmed:
            // Only a select of this dialog's: one that lapsed is over already.
            if (held_.isEmpty()) break;
            StopCountdown();
            StopHold();
            UnlockChoices();
            BackToReady();
            break;
        case Outcome::Refused: {
            // The outstation said no: there is nothing left to wait for.
            StopCountdown();
            StopHold();
            const QString box = Named(kRefusedBox);
            ShowOutcome(Named(kRefused), false);
            UnlockChoices();
            SetButtons(!direct_->isChecked(), direct_->isChecked());
            platform::ShowMessageBox(box.toStdString(), dialog_text::kHint,
                                     platform::MessageBoxIcon::Warning);
            break;
        }
        case Outcome::NotSent:
            // The master refused before sending: its reason at once, no
            // time-out to wait for, unless an earlier command is still under way.
            ShowOutcome(Named(result.reason.c_str()), false);
            if (procedure_.Awaiting() != CommandKind::None) break;
            StopCountdown();
            if (procedure_.SelectConfirmed()) {
                // The execute was not sent: the select is still held.
                StartHold();
                SetButtons(false, true);
            } else {
                UnlockChoices();
                SetButtons(!direct_->isChecked(), direct_->isChecked());
            }
            break;
        case Outcome::ConnectionLost:
            // The select ended with its connection: a new one starts from 预置.
            StopCountdown();
            StopHold();
            UnlockChoices();
            BackToReady();
            ShowOutcome(QString::fromStdString(result.reason), false);
            break;
        case Outcome::Confirmed:
        case Outcome::TimedOut:
            break;
    }
}

}  // namespace orvo::gui
