#pragma once
// The remote control dialog: select before operate on one point of the
// running master. The operator enters a point and a state, presses select,
// waits for the select confirmation, presses execute and waits for the
// execute confirmation; a countdown gives up after the time-out. From the
// select until it ends the point, state, type and qualifier cannot change
// (the execute acts on what was selected), the status line says what is
// selected and for how many seconds more, and every result names the point.
// A confirmed select not executed within the time-out is cancelled. A
// control that succeeded is said on the status line, without a box, and the
// dialog is ready for the next one; its point is offered again the next time
// the dialog opens. Closing
// with a select outstanding cancels it, so the device is not left selected
// and the next select is not refused as busy. Execute is never the default
// button: it takes a click, Space or Alt+E, never a stray Enter. 直接执行 is
// a choice for one dialog: every dialog opens with select before operate.

#include "dialogs/dlg_command.h"

class QCheckBox;
class QComboBox;
class QRadioButton;

namespace orvo::gui {

class CDlgYK : public CDlgCommand {
    Q_OBJECT
public:
    // What the countdown waits for.
    enum Pending { PENDING_NONE = 0, PENDING_SELECT = 1, PENDING_EXECUTE = 2 };

    CDlgYK(IOrvoMaster& master, QWidget* parent = nullptr);

    int PendingCommand() const;
    // The command the choices make of a point's address and the state chosen.
    CommandSpec ChosenCommand(int32_t address) const;

protected:
    void OnCommandResult(const CCommandProcedure::Result& result) override;
    void OnTimedOut(CommandKind command) override;
    void OnCancelPressed() override;
    void OnHoldExpired() override;

private:
    void OnSelect();
    void OnExecute();
    // Select enabled, execute disabled: a new select may start.
    void BackToReady();
    void SetButtons(bool selectEnabled, bool executeEnabled);
    // The state buttons' texts for the type chosen; direct execution enables
    // execute in place of select.
    void OnTypeChanged();
    void OnDirectToggled();
    bool Plain() const;  // a single command without time, qualifier or direct execution
    void RememberChoices() const;
    // The control ended well (`text`, naming what it acted on).
    void Succeeded(const char* text);
    // What the command under way acts on ("点号3 合"), the choices locked
    // meanwhile; unlocked when its select or execute has ended.
    void LockChoices();
    void UnlockChoices();

    QRadioButton* off_ = nullptr;
    QRadioButton* on_ = nullptr;
    QPushButton* select_ = nullptr;
    QPushButton* execute_ = nullptr;
    QCheckBox* direct_ = nullptr;
    QComboBox* qu_ = nullptr;
};

}  // namespace orvo::gui
