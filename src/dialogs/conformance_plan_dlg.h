#pragma once
// The test plan dialog: which cases of a protocol run, and what the device
// has that they need (command and read addresses, expected object counts,
// functions it has or lacks). OK writes the plan to conformance.json in the
// configuration folder.

#include <QDialog>
#include <map>
#include <string>

#include "conformance/conformance_plan.h"
#include "runtime/protocol.h"

class QCheckBox;
class QDoubleSpinBox;
class QSpinBox;
class QTreeWidget;

namespace orvo::gui {

class CConformancePlanDlg : public QDialog {
    Q_OBJECT
public:
    // Edits the section of `protocol` of `plan`; the other section is kept.
    CConformancePlanDlg(conformance::ConformancePlan plan, Protocol protocol,
                        QWidget* parent = nullptr);

    // The plan as the dialog holds it now.
    conformance::ConformancePlan Plan() const;
    QTreeWidget* CaseList() const { return cases_; }

    // Reads the plan of the configuration folder (the shipped one is there
    // unless the operator saved another); false with `error` when it is broken.
    static bool Load(conformance::ConformancePlan& plan, std::string& error);
    // Writes it there; false with `error`.
    static bool Save(const conformance::ConformancePlan& plan, std::string& error);

private:
    conformance::ConformancePlan plan_;
    Protocol protocol_;
    QTreeWidget* cases_ = nullptr;
    std::map<std::string, QSpinBox*> numbers_;
    std::map<std::string, QCheckBox*> flags_;
    QDoubleSpinBox* setpoint_ = nullptr;
};

}  // namespace orvo::gui
