#pragma once
// The setpoint dialog: a point and a value sent in one step to the running
// master, confirmed by the outstation; a countdown gives up after the
// time-out. With 选择执行 the setpoint is selected first and executed by a
// second 执行: as in the remote control dialog, nothing can change from the
// select until it ends, the status line says what is selected, and a select
// not executed within the time-out is cancelled. Every result names the point.
// A setpoint that succeeded is said on the status line, without a box, and
// the dialog is ready for the next one; its point is offered again the next
// time the dialog opens.

#include "dialogs/dlg_command.h"

class QCheckBox;
class QComboBox;
class QSpinBox;

namespace orvo::gui {

class CDlgYT : public CDlgCommand {
    Q_OBJECT
public:
    CDlgYT(IOrvoMaster& master, QWidget* parent = nullptr);

    // The type chosen: 48, 49, 50 or 51, with its time tag when chosen.
    uint8_t ChosenType() const;

protected:
    void OnCommandResult(const CCommandProcedure::Result& result) override;
    void OnTimedOut(CommandKind command) override;
    void OnHoldExpired() override;

private:
    void OnExecute();
    void SetExecuteEnabled(bool enabled);
    // The plain short float setpoint, sent as it always was.
    bool Plain() const;
    void RememberChoices() const;
    void OnTypeChanged();
    // What the setpoint acts on ("点号3 设定值12.5"), its choices locked from
    // its sending (or its select) until it ends.
    void LockChoices();
    void UnlockChoices();

    QLineEdit* value_ = nullptr;
    QPushButton* execute_ = nullptr;
    QCheckBox* select_ = nullptr;
    QSpinBox* ql_ = nullptr;
};

}  // namespace orvo::gui
