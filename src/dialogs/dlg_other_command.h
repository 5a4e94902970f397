#pragma once
// The commands of the 其他命令 menu, each in a small dialog of its own: read
// (the object address), test, reset process (QRP), a parameter of measured
// value (type, value, QPM with LPC and POP) and parameter activation (QPA).
// Like the remote control and setpoint dialogs it follows the command to
// its confirmation, refusal or time-out. A confirmation is said on the status
// line, without a box, the dialog ready to send again; the point (the object
// address of a read) is offered again the next time the dialog opens.

#include <cstdint>
#include <functional>

#include "dialogs/dlg_command.h"

class QCheckBox;
class QComboBox;
class QMenu;
class QSpinBox;

namespace orvo::gui {

class CDlgOtherCommand : public CDlgCommand {
    Q_OBJECT
public:
    // `id`: ID_CMD_READ, ID_CMD_TEST, ID_CMD_RESET, ID_CMD_PARAMETER or ID_CMD_ACTIVATE.
    CDlgOtherCommand(int32_t id, IOrvoMaster& master, QWidget* parent = nullptr);

protected:
    void OnCommandResult(const CCommandProcedure::Result& result) override;
    void OnTimedOut(CommandKind command) override;

private:
    void OnSend();
    // The command the fields give; false, after the red line or hint, when
    // they give none.
    bool ReadCommand(CommandSpec& spec);

    const int32_t id_;
    const char* caption_;
    QPushButton* send_ = nullptr;
    QComboBox* type_ = nullptr;      // parameter: 110, 111, 112
    QLineEdit* value_ = nullptr;     // parameter value
    QComboBox* kind_ = nullptr;      // QPM kind of parameter 1..4
    QCheckBox* lpc_ = nullptr;       // QPM local parameter change
    QCheckBox* pop_ = nullptr;       // QPM parameter not in operation
    QSpinBox* qualifier_ = nullptr;  // QRP or QPA
};

// The 其他命令 menu: one action per command, each opening its dialog on the
// master `master` gives (nothing while no master runs).
QMenu* MakeOtherCommandsMenu(QWidget* parent, std::function<IOrvoMaster*()> master);

}  // namespace orvo::gui
