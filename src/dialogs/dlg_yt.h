#pragma once
// The setpoint dialog: a point and a value sent in one step to the running
// master, confirmed by the outstation; a countdown gives up after the
// time-out.

#include "dialogs/dlg_command.h"

namespace orvo::gui {

class CDlgYT : public CDlgCommand {
    Q_OBJECT
public:
    CDlgYT(IOrvoMaster& master, QWidget* parent = nullptr);

protected:
    void OnCommandResult(const CCommandProcedure::Result& result) override;
    void OnTimedOut(CommandKind command) override;

private:
    void OnExecute();
    void SetExecuteEnabled(bool enabled);

    QLineEdit* value_ = nullptr;
    QPushButton* execute_ = nullptr;
};

}  // namespace orvo::gui
