#include "dialogs/dlg_yk.h"

#include <QButtonGroup>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeySequence>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

#include "dialogs/dialog_common.h"
#include "platform/message_box.h"
#include "runtime/records.h"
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

    auto* timeoutLabel = new QLabel(T(dialog_text::kTimeoutLabel), this);
    timeoutEdit_ = DigitsEdit(this);
    timeoutEdit_->setObjectName("timeout");
    timeoutEdit_->setAccessibleName(FieldName(dialog_text::kTimeoutLabel));
    timeoutLabel->setBuddy(timeoutEdit_);
    timeoutEdit_->setText(QString::number(timeout_));
    countdown_ = new QLabel(this);
    countdown_->setObjectName("countdown");
    countdown_->setAccessibleName(T(dialog_text::kCountdownName));

    select_ = new QPushButton(T(kSelect), this);
    select_->setObjectName("select");
    execute_ = new QPushButton(T(dialog_text::kExecute), this);
    execute_->setObjectName("execute");
    execute_->setAutoDefault(false);
    execute_->setShortcut(QKeySequence(Qt::ALT | Qt::Key_E));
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
    timeoutEdit_->setMinimumWidth(DialogUnits(*this, 30, 0).width());
    countdown_->setMinimumWidth(DialogUnits(*this, 40, 0).width());
    for (QPushButton* b : {select_, execute_, cancel_})
        b->setMinimumWidth(DialogUnits(*this, 55, 0).width());

    auto* fields = new QGridLayout;
    fields->setHorizontalSpacing(DialogUnits(*this, 4, 0).width());
    fields->addWidget(pointLabel, 0, 0);
    fields->addWidget(point_, 0, 1);
    fields->addWidget(off_, 0, 2);
    fields->addWidget(on_, 0, 3);
    fields->addWidget(timeoutLabel, 1, 0);
    fields->addWidget(timeoutEdit_, 1, 1);
    fields->addWidget(countdown_, 1, 2, 1, 2);
    fields->setColumnStretch(1, 1);
    fields->setColumnStretch(4, 1);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(select_);
    buttons->addWidget(execute_);
    buttons->addWidget(cancel_);
    buttons->addStretch();

    auto* layout = new QVBoxLayout(this);
    layout->addLayout(fields);
    layout->addStretch(1);
    layout->addLayout(buttons);
    layout->addStretch(1);
    layout->addWidget(status_);

    setTabOrder(point_, off_);
    setTabOrder(off_, on_);
    setTabOrder(on_, timeoutEdit_);
    setTabOrder(timeoutEdit_, select_);
    setTabOrder(select_, execute_);
    setTabOrder(execute_, cancel_);

    SetButtons(true, false);
    connect(select_, &QPushButton::clicked, this, [this] { OnSelect(); });
    connect(execute_, &QPushButton::clicked, this, [this] { OnExecute(); });
    connect(cancel_, &QPushButton::clicked, this, [this] { OnCancel(); });
    timer_.setInterval(1000);
    connect(&timer_, &QTimer::timeout, this, [this] { OnTimerTick(); });

    resize(DialogUnits(*this, 240, 130).expandedTo(sizeHint()));
}

CDlgYK::~CDlgYK() {
    // After done() the dialog no longer touches the master, which may be gone.
    if (!open_) return;
    StopCountdown();
    master_.ControlDialog.Clear();
    master_.EndControlWait(IOrvoMaster::ControlWaitEnd::Closed);
}

void CDlgYK::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    if (open_) return;
    open_ = true;
    master_.ControlDialog.Set(window_.Shared());
    point_->setFocus();
}

void CDlgYK::done(int result) {
    // Every way of closing (cancel, Escape, the close box, a confirmation)
    // takes the window back, so a late result reaches nobody, and ends the
    // wait: a select still outstanding is cancelled.
    StopCountdown();
    if (open_) {
        open_ = false;
        master_.ControlDialog.Clear();
        master_.EndControlWait(IOrvoMaster::ControlWaitEnd::Closed);
    }
    QDialog::done(result);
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

void CDlgYK::StartCountdown(int pending) {
    pending_ = pending;
    elapsed_ = 0;
    counting_ = true;
    countdown_->setText(CountdownText(0));
    timer_.start();
}

void CDlgYK::StopCountdown() {
    if (!counting_) return;
    timer_.stop();
    counting_ = false;
    pending_ = PENDING_NONE;
    countdown_->clear();
}

void CDlgYK::OnSelect() {
    TraceScope scope("CDlgYK::OnBnClickedSelect");
    const std::string point = point_->text().toStdString();
    if (point.empty()) {
        platform::ShowMessageBox(dialog_text::kEnterPoint, dialog_text::kHint,
                                 platform::MessageBoxIcon::Warning);
        return;
    }
    const int32_t address = CommandAddress(point, master_.YkBase);
    const int32_t value = on_->isChecked() ? 1 : 0;
    timeout_ = CountdownLimit(timeoutEdit_->text().toStdString());
    master_.SelectControl(address, value);
    StartCountdown(PENDING_SELECT);
}

void CDlgYK::OnExecute() {
    TraceScope scope("CDlgYK::OnBnClickedExecute");
    if (master_.ControlState != CONTROL_SELECT_CONFIRMED) {
        platform::ShowMessageBox(kSelectFirst, dialog_text::kHint,
                                 platform::MessageBoxIcon::Warning);
        return;
    }
    master_.ExecuteControl();
    StartCountdown(PENDING_EXECUTE);
    SetStatus(*status_, T(dialog_text::kExecuting));
    SetButtons(select_->isEnabled(), false);
}

void CDlgYK::OnCancel() {
    TraceScope scope("CDlgYK::OnBnClickedCancel");
    StopCountdown();
    master_.CancelControl();
    master_.ControlDialog.Clear();
    done(QDialog::Rejected);
}

void CDlgYK::OnTimerTick() {
    if (!counting_) return;
    ++elapsed_;
    countdown_->setText(CountdownText(elapsed_));
    if (elapsed_ < timeout_) return;
    const int was = pending_;
    StopCountdown();
    platform::ShowMessageBox(was == PENDING_SELECT ? kSelectTimedOut : kExecuteTimedOut,
                             dialog_text::kTimeoutTitle, platform::MessageBoxIcon::Warning);
    BackToReady();
    // The master would otherwise stay busy and refuse every new select.
    master_.EndControlWait(IOrvoMaster::ControlWaitEnd::TimedOut);
}

void CDlgYK::OnBatch(std::vector<WindowMessage>& batch) {
    for (const WindowMessage& m : batch) {
        if (!open_) return;  // closed by an earlier message of the batch
        if (m.msg == WM_CONTROL_RESULT) OnControlResult(m);
    }
}

void CDlgYK::OnNotSent(intptr_t state, const QString& reason) {
    // The master refused before sending: its reason at once, no time-out to wait for.
    SetStatus(*status_, reason);
    if (state == CONTROL_SELECT_SENT || state == CONTROL_EXECUTE_SENT) {
        // An earlier command is still under way: its countdown goes on.
        pending_ = state == CONTROL_SELECT_SENT ? PENDING_SELECT : PENDING_EXECUTE;
        return;
    }
    StopCountdown();
    if (state == CONTROL_SELECT_CONFIRMED) {
        SetButtons(false, true);
    } else {
        SetButtons(true, false);
    }
}

void CDlgYK::OnControlResult(const WindowMessage& m) {
    const intptr_t wParam = m.wParam;
    const intptr_t lParam = m.lParam;
    if (lParam == RESULT_NOT_SENT) {
        const auto* reason = std::get_if<TextBuffer>(&m.payload);
        OnNotSent(wParam, reason ? QString::fromStdString(reason->text) : QString());
        return;
    }
    if (wParam == CONTROL_SELECT_CONFIRMED && lParam == 0) {
        StopCountdown();
        SetStatus(*status_, T(kSelectConfirmed));
        SetButtons(false, true);
        execute_->setFocus();
        return;
    }
    if (wParam != CONTROL_IDLE) return;
    switch (lParam) {
        case RESULT_EXECUTE_CONFIRMED:
            StopCountdown();
            SetStatus(*status_, T(kExecuted));
            platform::ShowMessageBox(kExecutedBox, dialog_text::kHint,
                                     platform::MessageBoxIcon::Information);
            if (open_) done(QDialog::Accepted);
            break;
        case RESULT_TERMINATED:
            StopCountdown();
            SetStatus(*status_, T(kCompleted));
            done(QDialog::Accepted);
            break;
        case RESULT_CANCEL_CONFIRMED:
            StopCountdown();
            BackToReady();
            break;
        case RESULT_REFUSED:
            // The outstation said no: there is nothing left to wait for.
            StopCountdown();
            SetStatus(*status_, T(kRefused));
            SetButtons(true, false);
            platform::ShowMessageBox(kRefusedBox, dialog_text::kHint,
                                     platform::MessageBoxIcon::Warning);
            break;
        default:
            break;
    }
}

}  // namespace orvo::gui
