#pragma once
// What the remote control and setpoint dialogs share: the point field, the
// time-out field and its countdown, the cancel button and the status line,
// over one command procedure. The dialog follows the master's command events
// (it registers for them while it is open) and hands each to the procedure;
// the procedure's results are what the panel shows.

#include <QDialog>
#include <QTimer>
#include <memory>
#include <span>
#include <vector>

#include "runtime/orvo_master.h"
#include "runtime/wnd_info.h"
#include "session/command_procedure.h"
#include "views/qt_window.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;

namespace orvo::gui {

class CDlgCommand : public QDialog {
    Q_OBJECT
public:
    ~CDlgCommand() override;

    // One second of the countdown, or of the time a confirmed select is held
    // for its execute. The timer calls it every second; tests call it
    // directly instead of waiting.
    void OnTimerTick();
    bool IsCounting() const { return counting_; }
    bool IsHolding() const { return holdLeft_ > 0; }

    void done(int result) override;

protected:
    // `controlWait` says whether closing ends the master's remote control wait.
    CDlgCommand(IOrvoMaster& master, bool controlWait, const char* caption, QWidget* parent);

    // Lays the dialog out: the point field, then `fields` on its row; the
    // time-out and countdown below; `buttons`, then cancel; the status line.
    // `focus` are the panel's fields in Tab order; `stretchColumn` the grid
    // column that takes the width beside the point field's.
    // `options` (the command's type and qualifiers) go on a row of their own
    // below the point, after `focus` in Tab order.
    void Arrange(const std::vector<QWidget*>& fields, const std::vector<QWidget*>& focus,
                 const std::vector<QPushButton*>& buttons, int stretchColumn, QSize units,
                 const std::vector<QWidget*>& options = {});
    // Whether closing ends the master's remote control wait (a select
    // outstanding is cancelled): a setpoint sent as a select needs it too.
    void SetControlWait(bool on) { controlWait_ = on; }
    // The point field's label (an address is asked for in its place), or no
    // point field at all for a command without one.
    void SetPointLabel(const char* label);
    void HidePoint();
    // The command's type choice (`name` is its accessible name) and the 带时标
    // box, enabled only where the protocol has time-tagged commands (IEC 101
    // has none).
    void MakeTypeChoice(const char* name, std::span<const char* const> types);
    QComboBox* type_ = nullptr;
    QCheckBox* timeTag_ = nullptr;

    void showEvent(QShowEvent* event) override;

    // A result of the procedure for the panel to show.
    virtual void OnCommandResult(const CCommandProcedure::Result& result) = 0;
    // The awaited command's time is up.
    virtual void OnTimedOut(CommandKind command) = 0;
    // The cancel button: the panel's own step before the dialog closes.
    virtual void OnCancelPressed() {}

    // The point field read for a command: false, after the hint box, when
    // it is empty or its whole text is no point number; else the address
    // (point plus `base`).
    bool ReadAddress(int32_t base, int32_t& address);
    // The time-out field, given to the procedure for the next command.
    void TakeTimeout();
    void StartCountdown();
    void StopCountdown();
    // A confirmed select is held for its execute as long as the time-out of
    // the select, then OnHoldExpired. Stopped by the execute or whatever
    // ends the select.
    void StartHold();
    void StopHold();
    virtual void OnHoldExpired() {}
    // The status line says what is selected and for how many seconds more
    // ("已预置 点号3 合，剩余 N 秒"), and counts down with the hold until
    // another status is shown (ShowStatus).
    void ShowHeld();
    void ShowStatus(const QString& text);
    // A command's end shown in place, where the operator is looking: the
    // status line, green for a success, red for a refusal or a time-out.
    void ShowOutcome(const QString& text, bool success);
    // The point field filled with the point this dialog (`key` in the tool
    // settings) last commanded with success, when there is one.
    void RememberPointAs(const char* key);
    // A command succeeded: its point is offered the next time the dialog opens.
    void KeepPoint();

public:
    // The point field filled in, as the 对点 view opens the dialog for a row.
    void PresetPoint(int32_t point);

protected:
    // `text` followed by what the command acted on: "遥控执行成功!（点号3 合）".
    QString Named(const char* text) const;
    // What the command under way acts on ("点号3 合"), set by the dialog
    // from its sending until it ends; empty while nothing is under way.
    QString held_;
    // Enables a field, or makes it read-only (a text field stays readable),
    // while what was selected must not change.
    static void Lock(QWidget* field, bool locked);
    bool IsOpen() const { return open_; }

    IOrvoMaster& master_;
    CCommandProcedure procedure_;
    QLineEdit* point_ = nullptr;
    QLineEdit* timeoutEdit_ = nullptr;
    QLabel* countdown_ = nullptr;
    QPushButton* cancel_ = nullptr;
    QLabel* status_ = nullptr;

private:
    void OnBatch(std::vector<WindowMessage>& batch);
    void OnCancel();
    // Every way of closing: the window taken back, the wait ended.
    void Release();

    bool controlWait_;
    const char* pointKey_ = nullptr;  // where the point is remembered; none: not remembered
    bool counting_ = false;
    int timeoutSeconds_ = 0;  // of the last command sent
    int holdLeft_ = 0;        // seconds a confirmed select is still held
    bool holdShown_ = false;  // the status line counts the hold down
    bool open_ = false;       // shown, holding the master's dialog handle, following events
    QLabel* pointLabel_ = nullptr;
    QLabel* timeoutLabel_ = nullptr;
    std::unique_ptr<CWndInfo> follower_;  // the VIEW_COMMANDS registration while open
    QTimer timer_;
    // Last: its batch handler uses the members above.
    QtWindow window_;
};

}  // namespace orvo::gui
