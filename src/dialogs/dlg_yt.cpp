#include "dialogs/dlg_yt.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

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
    : QDialog(parent),
      master_(master),
      window_(this, [this](std::vector<WindowMessage>& batch) { OnBatch(batch); }) {
    setWindowTitle(T(kCaption));
    setModal(true);
    setSizeGripEnabled(true);

    auto* pointLabel = new QLabel(T(dialog_text::kPointLabel), this);
    point_ = DigitsEdit(this);
    point_->setObjectName("point");
    point_->setAccessibleName(FieldName(dialog_text::kPointLabel));
    pointLabel->setBuddy(point_);
    auto* valueLabel = new QLabel(T(kValueLabel), this);
    value_ = new QLineEdit(this);  // any text: sign, decimals, exponent
    value_->setObjectName("value");
    value_->setAccessibleName(FieldName(kValueLabel));
    valueLabel->setBuddy(value_);

    auto* timeoutLabel = new QLabel(T(dialog_text::kTimeoutLabel), this);
    timeoutEdit_ = DigitsEdit(this);
    timeoutEdit_->setObjectName("timeout");
    timeoutEdit_->setAccessibleName(FieldName(dialog_text::kTimeoutLabel));
    timeoutLabel->setBuddy(timeoutEdit_);
    timeoutEdit_->setText(QString::number(timeout_));
    countdown_ = new QLabel(this);
    countdown_->setObjectName("countdown");
    countdown_->setAccessibleName(T(dialog_text::kCountdownName));

    execute_ = new QPushButton(T(dialog_text::kExecute), this);
    execute_->setObjectName("execute");
    cancel_ = new QPushButton(T(dialog_text::kCancel), this);
    cancel_->setObjectName("cancel");
    // Enter never cancels, even with the focus on the button (it lands there
    // when a pressed command button disables itself); Space still does.
    cancel_->setAutoDefault(false);
    status_ = new QLabel(T(dialog_text::kReady), this);
    status_->setObjectName("status");
    status_->setAccessibleName(T(dialog_text::kStatusName));
    status_->setAccessibleDescription(status_->text());

    // The proportions of the original form, at this platform's font.
    point_->setMinimumWidth(DialogUnits(*this, 45, 0).width());
    value_->setMinimumWidth(DialogUnits(*this, 55, 0).width());
    timeoutEdit_->setMinimumWidth(DialogUnits(*this, 30, 0).width());
    countdown_->setMinimumWidth(DialogUnits(*this, 40, 0).width());
    for (QPushButton* b : {execute_, cancel_})
        b->setMinimumWidth(DialogUnits(*this, 55, 0).width());

    auto* fields = new QGridLayout;
    fields->setHorizontalSpacing(DialogUnits(*this, 4, 0).width());
    fields->addWidget(pointLabel, 0, 0);
    fields->addWidget(point_, 0, 1);
    fields->addWidget(valueLabel, 0, 2);
    fields->addWidget(value_, 0, 3);
    fields->addWidget(timeoutLabel, 1, 0);
    fields->addWidget(timeoutEdit_, 1, 1);
    fields->addWidget(countdown_, 1, 2, 1, 2);
    fields->setColumnStretch(1, 1);
    fields->setColumnStretch(3, 1);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(execute_);
    buttons->addWidget(cancel_);
    buttons->addStretch();

    auto* layout = new QVBoxLayout(this);
    layout->addLayout(fields);
    layout->addStretch(1);
    layout->addLayout(buttons);
    layout->addStretch(1);
    layout->addWidget(status_);

    setTabOrder(point_, value_);
    setTabOrder(value_, timeoutEdit_);
    setTabOrder(timeoutEdit_, execute_);
    setTabOrder(execute_, cancel_);

    SetExecuteEnabled(true);
    connect(execute_, &QPushButton::clicked, this, [this] { OnExecute(); });
    connect(cancel_, &QPushButton::clicked, this, [this] { OnCancel(); });
    timer_.setInterval(1000);
    connect(&timer_, &QTimer::timeout, this, [this] { OnTimerTick(); });

    resize(DialogUnits(*this, 240, 120).expandedTo(sizeHint()));
}

CDlgYT::~CDlgYT() {
    // After done() the dialog no longer touches the master, which may be gone.
    if (!open_) return;
    StopCountdown();
    master_.SetpointDialog.Clear();
}

void CDlgYT::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    if (open_) return;
    open_ = true;
    master_.SetpointDialog.Set(window_.Shared());
    point_->setFocus();
}

void CDlgYT::done(int result) {
    // Every way of closing takes the window back, so a late result reaches nobody.
    StopCountdown();
    if (open_) master_.SetpointDialog.Clear();
    open_ = false;
    QDialog::done(result);
}

void CDlgYT::SetExecuteEnabled(bool enabled) {
    // Execute stays the default button even while disabled, so Enter during
    // a pending setpoint does nothing rather than close the dialog.
    execute_->setEnabled(enabled);
    execute_->setDefault(true);
}

void CDlgYT::StopCountdown() {
    if (!counting_) return;
    timer_.stop();
    counting_ = false;
    countdown_->clear();
}

void CDlgYT::OnExecute() {
    TraceScope scope("CDlgYT::OnBnClickedExecute");
    const std::string point = point_->text().toStdString();
    if (point.empty()) {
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
    const int32_t address = CommandAddress(point, master_.YtBase);
    timeout_ = CountdownLimit(timeoutEdit_->text().toStdString());
    master_.Setpoint(address, setpoint);

    elapsed_ = 0;
    counting_ = true;
    countdown_->setText(CountdownText(0));
    timer_.start();
    SetStatus(*status_, T(dialog_text::kExecuting));
    SetExecuteEnabled(false);
}

void CDlgYT::OnCancel() {
    TraceScope scope("CDlgYT::OnBnClickedCancel");
    StopCountdown();
    master_.SetpointDialog.Clear();
    done(QDialog::Rejected);
}

void CDlgYT::OnTimerTick() {
    if (!counting_) return;
    ++elapsed_;
    countdown_->setText(CountdownText(elapsed_));
    if (elapsed_ < timeout_) return;
    StopCountdown();
    platform::ShowMessageBox(kTimedOut, dialog_text::kTimeoutTitle,
                             platform::MessageBoxIcon::Warning);
    SetStatus(*status_, T(dialog_text::kReady));
    SetExecuteEnabled(true);
}

void CDlgYT::OnBatch(std::vector<WindowMessage>& batch) {
    for (const WindowMessage& m : batch) {
        if (!open_) return;  // closed by an earlier message of the batch
        if (m.msg == WM_SETPOINT_RESULT) OnSetpointResult(m);
    }
}

void CDlgYT::OnSetpointResult(const WindowMessage& m) {
    const intptr_t wParam = m.wParam;
    const intptr_t lParam = m.lParam;
    if (lParam == RESULT_NOT_SENT) {
        // The master refused before sending: its reason at once, no time-out.
        StopCountdown();
        const auto* reason = std::get_if<TextBuffer>(&m.payload);
        SetStatus(*status_, reason ? QString::fromStdString(reason->text) : QString());
        SetExecuteEnabled(true);
        return;
    }
    if (wParam == 1) {
        StopCountdown();
        SetStatus(*status_, T(kConfirmed));
        platform::ShowMessageBox(kConfirmedBox, dialog_text::kHint,
                                 platform::MessageBoxIcon::Information);
        if (open_) done(QDialog::Accepted);
    } else if (wParam == 0 && lParam == RESULT_REFUSED) {
        // The outstation said no: stop waiting, and let the operator try again.
        StopCountdown();
        SetStatus(*status_, T(kRefused));
        SetExecuteEnabled(true);
        platform::ShowMessageBox(kRefusedBox, dialog_text::kHint,
                                 platform::MessageBoxIcon::Warning);
    }
}

}  // namespace orvo::gui
