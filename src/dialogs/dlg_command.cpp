/*
 * Carries a command dialog from its fields to the outcome of the command. Showing the dialog
 * creates the follower; command events then arrive in batches at OnBatch, and a one-second timer
 * reaches OnTimerTick. Both feed procedure_, whose results go to OnCommandResult or OnTimedOut.
 * The same timer serves the countdown of a running command and the hold of a selected one, so each
 * stops it only when the other is idle. Closing by any route ends in Release.
 */
#include "dialogs/dlg_command.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "config/tool_settings.h"
#include "dialogs/dialog_common.h"
#include "platform/message_box.h"
#include "platform/text_format.h"
#include "runtime/records.h"

namespace orvo::gui {
namespace {

QString T(const char* text) {
    return QString::fromUtf8(text);
}

}  // namespace

// Creates and names the shared widgets but places none of them; Arrange does that. controlWait
// decides how Release ends the procedure.
CDlgCommand::CDlgCommand(IOrvoMaster& master, bool controlWait, const char* caption,
                         QWidget* parent)
    : QDialog(parent),
      master_(master),
      procedure_(master),
      controlWait_(controlWait),
      window_(this, [this](std::vector<WindowMessage>& batch) { OnBatch(batch); }) {
    setWindowTitle(T(caption));
    setModal(true);
    setSizeGripEnabled(true);

    pointLabel_ = new QLabel(T(dialog_text::kPointLabel), this);
    point_ = PointEdit(this);
    point_->setObjectName("point");
    point_->setAccessibleName(FieldName(dialog_text::kPointLabel));
    pointLabel_->setBuddy(point_);

    timeoutLabel_ = new QLabel(T(dialog_text::kTimeoutLabel), this);
    timeoutEdit_ = DigitsEdit(this);
    timeoutEdit_->setObjectName("timeout");
    timeoutEdit_->setAccessibleName(FieldName(dialog_text::kTimeoutLabel));
    timeoutLabel_->setBuddy(timeoutEdit_);
    timeoutEdit_->setText(QString::number(kDefaultTimeout));
    countdown_ = new ReadoutLabel(QAccessible::StaticText, this);
    countdown_->setObjectName("countdown");
    countdown_->setAccessibleName(T(dialog_text::kCountdownName));

    cancel_ = new QPushButton(T(dialog_text::kCancel), this);
    cancel_->setObjectName("cancel");
    // Enter never cancels, even with the focus on the button (it lands there
    // when a pressed command button disables itself); Space still does.
    cancel_->setAutoDefault(false);
    status_ = new ReadoutLabel(QAccessible::StatusBar, this);
    status_->setText(T(dialog_text::kReady));
    status_->setObjectName("status");
    status_->setAccessibleDescription(T(dialog_text::kStatusName));

    connect(cancel_, &QPushButton::clicked, this, [this] { OnCancel(); });
    // The interval must match the 1000 ms that OnTimerTick passes to Advance, or the time-out
    // would run at the wrong pace.
    timer_.setInterval(1000);
    connect(&timer_, &QTimer::timeout, this, [this] { OnTimerTick(); });
}

// Call it once, when the widgets exist: it installs the dialog's layout, and Qt refuses a second
// one.
void CDlgCommand::Arrange(const std::vector<QWidget*>& fields, const std::vector<QWidget*>& focus,
                          const std::vector<QPushButton*>& buttons, int stretchColumn, QSize units,
                          const std::vector<QWidget*>& options) {
    // The proportions of the original form, at this platform's font.
    point_->setMinimumWidth(DialogUnits(*this, 45, 0).width());
    timeoutEdit_->setMinimumWidth(DialogUnits(*this, 30, 0).width());
    countdown_->setMinimumWidth(DialogUnits(*this, 40, 0).width());
    cancel_->setMinimumWidth(DialogUnits(*this, 55, 0).width());
    for (QPushButton* b : buttons) b->setMinimumWidth(DialogUnits(*this, 55, 0).width());

    auto* grid = new QGridLayout;
    grid->setHorizontalSpacing(DialogUnits(*this, 4, 0).width());
    grid->addWidget(pointLabel_, 0, 0);
    grid->addWidget(point_, 0, 1);
    int column = 2;
    // Fields fill row 0 from column 2 on, after the point label and its edit.
    for (QWidget* w : fields) grid->addWidget(w, 0, column++);
    int timeoutRow = 1;
    if (!options.empty()) {
        auto* optionRow = new QHBoxLayout;
        for (QWidget* w : options) optionRow->addWidget(w);
        optionRow->addStretch();
        // A column span of -1 reaches the last column. The options take row 1, so the time-out
        // moves down to row 2.
        grid->addLayout(optionRow, 1, 0, 1, -1);
        timeoutRow = 2;
    }
    grid->addWidget(timeoutLabel_, timeoutRow, 0);
    grid->addWidget(timeoutEdit_, timeoutRow, 1);
    grid->addWidget(countdown_, timeoutRow, 2, 1, 2);
    grid->setColumnStretch(1, 1);
    grid->setColumnStretch(stretchColumn, 1);

    auto* row = new QHBoxLayout;
    row->addStretch();
    for (QPushButton* b : buttons) row->addWidget(b);
    row->addWidget(cancel_);
    row->addStretch();

    auto* layout = new QVBoxLayout(this);
    layout->addLayout(grid);
    layout->addStretch(1);
    layout->addLayout(row);
    layout->addStretch(1);
    layout->addWidget(status_);

    // The tab order is chained pair by pair and does not depend on where the layout put the
    // widgets.
    std::vector<QWidget*> order{point_};
    order.insert(order.end(), focus.begin(), focus.end());
    for (QWidget* w : options) {
        if (w->focusPolicy() != Qt::NoFocus) order.push_back(w);
    }
    order.push_back(timeoutEdit_);
    order.insert(order.end(), buttons.begin(), buttons.end());
    order.push_back(cancel_);
    for (size_t i = 1; i < order.size(); ++i) setTabOrder(order[i - 1], order[i]);

    // The requested units are a minimum; a larger size hint wins, so a wide font does not cut the
    // contents.
    resize(DialogUnits(*this, units.width(), units.height()).expandedTo(sizeHint()));
}

void CDlgCommand::SetPointLabel(const char* label) {
    // The accessible name was set explicitly, so it does not follow the label and must be changed
    // with it.
    pointLabel_->setText(T(label));
    point_->setAccessibleName(FieldName(label));
}

void CDlgCommand::HidePoint() {
    pointLabel_->hide();
    point_->hide();
}

CDlgCommand::~CDlgCommand() {
    // After done() the dialog no longer touches the master, which may be gone.
    Release();
}

void CDlgCommand::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    // A show event can come again while the dialog is open, for example after it was minimised;
    // the follower is created only once.
    if (open_) return;
    open_ = true;
    follower_ = std::make_unique<CWndInfo>(VIEW_COMMANDS, window_.Window());
    if (point_->isVisible()) point_->setFocus();
}

void CDlgCommand::done(int result) {
    // Every way of closing (cancel, Escape, the close box, a confirmation)
    // takes the window back, so a late result reaches nobody, and ends the
    // wait: a select still outstanding is cancelled.
    Release();
    QDialog::done(result);
}

// Runs from done() and again from the destructor. The second run finds open_ false and leaves the
// procedure, and with it the master, alone.
void CDlgCommand::Release() {
    StopCountdown();
    StopHold();
    if (!open_) return;
    // Clearing this also stops OnBatch if a message it is working through caused the close.
    open_ = false;
    follower_.reset();
    if (controlWait_) {
        procedure_.Close();
    } else {
        procedure_.Abandon();
    }
}

// On failure the address is left as it was. An empty field brings only the message box; an
// unreadable one is also named on the status line.
bool CDlgCommand::ReadAddress(int32_t base, int32_t& address) {
    const std::string point = point_->text().toStdString();
    if (point.empty()) {
        platform::ShowMessageBox(dialog_text::kEnterPoint, dialog_text::kHint,
                                 platform::MessageBoxIcon::Warning);
        return false;
    }
    // The whole text, however it reached the field: typing is filtered, an
    // accessibility client's text is not.
    if (!CommandAddress(point, base, address)) {
        // The name comes from the label as it stands, since SetPointLabel may have changed it.
        const std::string name = FieldName(pointLabel_->text().toUtf8().constData()).toStdString();
        const std::string line =
            platform::Format(dialog_text::kBadPoint, name.c_str(), point.c_str());
        ShowStatus(QString::fromStdString(line));
        platform::ShowMessageBox(line, dialog_text::kHint, platform::MessageBoxIcon::Warning);
        return false;
    }
    return true;
}

void CDlgCommand::TakeTimeout() {
    // The seconds are kept for a later hold as well: "15" sets 15 here and 15000 ms in the
    // procedure.
    timeoutSeconds_ = CountdownLimit(timeoutEdit_->text().toStdString());
    procedure_.SetTimeout(static_cast<uint32_t>(timeoutSeconds_) * 1000u);
}

void CDlgCommand::StartCountdown() {
    counting_ = true;
    // The display counts elapsed seconds upwards from zero, not the time remaining.
    countdown_->setText(CountdownText(0));
    timer_.start();
}

void CDlgCommand::StopCountdown() {
    if (!counting_) return;
    counting_ = false;
    // A hold may still need the timer.
    if (holdLeft_ <= 0) timer_.stop();
    countdown_->clear();
}

void CDlgCommand::StartHold() {
    // The hold lasts as long as the command time-out, or the default when none is set.
    holdLeft_ = timeoutSeconds_ > 0 ? timeoutSeconds_ : kDefaultTimeout;
    timer_.start();
}

void CDlgCommand::StopHold() {
    holdLeft_ = 0;
    holdShown_ = false;
    if (!counting_) timer_.stop();
}

void CDlgCommand::ShowHeld() {
    static constexpr const char* kHeld = "已预置 %1，剩余 %2 秒";
    // Announced once; the seconds then count down without a word each.
    status_->setStyleSheet(QString());
    SetStatus(*status_, T(kHeld).arg(held_).arg(holdLeft_), !holdShown_);
    holdShown_ = true;
}

void CDlgCommand::ShowStatus(const QString& text) {
    // A hold still running must not overwrite this text at its next tick; it keeps counting
    // unseen.
    holdShown_ = false;
    status_->setStyleSheet(QString());
    SetStatus(*status_, text);
}

void CDlgCommand::ShowOutcome(const QString& text, bool success) {
    holdShown_ = false;
    status_->setStyleSheet(success ? "color: #008000;" : "color: #c00000;");
    SetStatus(*status_, text);
}

void CDlgCommand::RememberPointAs(const char* key) {
    // Only the pointer is kept, so the key must outlive the dialog, as a string literal does.
    pointKey_ = key;
    const int32_t point = CToolSettings::LoadCommandPoint(key);
    // A negative value leaves the field as it is.
    if (point >= 0) point_->setText(QString::number(point));
}

void CDlgCommand::KeepPoint() {
    // isHidden() is true only for a field hidden itself, as by HidePoint, so this test also works
    // when the dialog is not on screen.
    if (pointKey_ == nullptr || point_->isHidden()) return;
    bool ok = false;
    const int point = point_->text().trimmed().toInt(&ok);
    // Text that does not fit an int, such as "9999999999", is not saved.
    if (ok) CToolSettings::SaveCommandPoint(pointKey_, point);
}

QString CDlgCommand::Named(const char* text) const {
    if (held_.isEmpty()) return T(text);
    return T(text) + QString::fromUtf8("（") + held_ + QString::fromUtf8("）");
}

void CDlgCommand::Lock(QWidget* field, bool locked) {
    if (auto* edit = qobject_cast<QLineEdit*>(field)) {
        // A read-only edit can still take the focus and be read or copied, which a disabled one
        // cannot.
        edit->setReadOnly(locked);
    } else {
        field->setEnabled(!locked);
    }
}

void CDlgCommand::OnCancel() {
    StopCountdown();
    // This runs before done(), while the procedure has not yet been released.
    OnCancelPressed();
    done(QDialog::Rejected);
}

void CDlgCommand::OnTimerTick() {
    // A running countdown takes precedence, and the hold loses no seconds meanwhile. A hold of 10
    // counts 9 down to 1 on nine ticks and expires on the tenth.
    if (!counting_) {
        if (holdLeft_ <= 0) return;
        if (--holdLeft_ > 0) {
            if (holdShown_) ShowHeld();
            return;
        }
        // The hold is stopped before the handler is called, so a countdown or hold the handler
        // starts is not stopped again afterwards.
        StopHold();
        OnHoldExpired();
        return;
    }
    const std::optional<CCommandProcedure::Result> result = procedure_.Advance(1000);
    if (!result) {
        countdown_->setText(CountdownText(static_cast<int>(procedure_.ElapsedMs() / 1000)));
        return;
    }
    // Stopped first for the same reason: the handler may start a new wait.
    StopCountdown();
    OnTimedOut(result->command);
}

void CDlgCommand::OnBatch(std::vector<WindowMessage>& batch) {
    for (const WindowMessage& m : batch) {
        if (!open_) return;  // closed by an earlier message of the batch
        if (m.msg != WM_COMMAND_EVENT) continue;
        const auto* event = std::get_if<CommandEvent>(&m.payload);
        if (event == nullptr) continue;
        if (auto result = procedure_.OnEvent(*event)) OnCommandResult(*result);
    }
    if (!open_) return;
    // Settle is asked once the whole batch has been taken in, and only if no result has closed the
    // dialog.
    if (auto result = procedure_.Settle()) OnCommandResult(*result);
}

void CDlgCommand::MakeTypeChoice(const char* name, std::span<const char* const> types) {
    type_ = new NamedChoice(this);
    type_->setObjectName("type");
    type_->setAccessibleName(T(name));
    // Items keep the order of `types`, so the chosen index is also an index into that span.
    for (const char* t : types) type_->addItem(T(t));
    static constexpr const char* kTimeTag = "带时标";
    timeTag_ = new QCheckBox(T(kTimeTag), this);
    timeTag_->setObjectName("timeTag");
    timeTag_->setAccessibleName(T(kTimeTag));
    timeTag_->setEnabled(master_.HasTimeTaggedCommands());
}

void CDlgCommand::PresetPoint(int32_t point) {
    // The validator does not filter text set by code; ReadAddress checks it when it is used.
    point_->setText(QString::number(point));
}

}  // namespace orvo::gui
