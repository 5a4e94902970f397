#pragma once
// The setpoint dialog: a point and a value sent in one step to the running
// master, confirmed by the outstation; a countdown gives up after the
// time-out.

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

private:
    void OnExecute();
    void SetExecuteEnabled(bool enabled);
    // The plain short float setpoint, sent as it always was.
    bool Plain() const;
    void RememberChoices() const;
    void OnTypeChanged();

    QLineEdit* value_ = nullptr;
    QPushButton* execute_ = nullptr;
    QCheckBox* select_ = nullptr;
    QSpinBox* ql_ = nullptr;
};

}  // namespace orvo::gui
