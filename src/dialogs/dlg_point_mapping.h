#pragma once
// The point list's mapping dialog: which sheet and column hold each field
// (kind, point number or full address, name, unit, range or states, the
// control's feedback point, its time-out), starting from the mapping
// remembered for the file's layout or the one its header rows give. A
// preview shows the points read so far and every row that cannot be read,
// with its reason; OK takes the mapping.

#include <QDialog>
#include <array>

#include "config/point_list.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QListWidget;
class QSpinBox;
class QTableWidget;

namespace orvo::gui {

class CDlgPointMapping : public QDialog {
    Q_OBJECT
public:
    // Rows the preview shows at most.
    static constexpr int kPreviewRows = 200;

    CDlgPointMapping(const QString& path, const xlsx::Workbook& book, const KindBases& bases,
                     const PointListMapping& start, QWidget* parent = nullptr);

    // The mapping as the dialog's choices make it: the sheets read.
    PointListMapping Mapping() const;
    // What the mapping reads from the workbook.
    const PointList& Preview() const { return preview_; }

    QComboBox* SheetChoice() const { return sheet_; }
    QCheckBox* ReadSheet() const { return read_; }
    QSpinBox* HeaderRow() const { return headerRow_; }
    QComboBox* KindChoice() const { return kind_; }
    QComboBox* FieldChoice(ListField field) const { return fields_[static_cast<size_t>(field)]; }
    QTableWidget* PreviewTable() const { return previewTable_; }
    QListWidget* Problems() const { return problems_; }
    QLabel* Summary() const { return summary_; }

private:
    void ShowSheet(int index);
    // The current sheet's choices into its mapping, then the preview anew.
    void TakeChoices();
    void FillColumns();
    void UpdatePreview();

    const xlsx::Workbook& book_;
    KindBases bases_;
    std::vector<SheetMapping> sheets_;  // one per sheet of the workbook
    std::vector<bool> used_;
    PointList preview_;
    bool showing_ = false;  // the controls are being set from a sheet's mapping

    QComboBox* sheet_ = nullptr;
    QCheckBox* read_ = nullptr;
    QSpinBox* headerRow_ = nullptr;
    QComboBox* kind_ = nullptr;
    std::array<QComboBox*, kListFieldCount> fields_{};
    QTableWidget* previewTable_ = nullptr;
    QListWidget* problems_ = nullptr;
    QLabel* summary_ = nullptr;
};

// Runs the dialog; true (with `mapping` set) when the operator takes it.
bool RunPointMappingDialog(QWidget* parent, const QString& path, const xlsx::Workbook& book,
                           const KindBases& bases, PointListMapping& mapping);

}  // namespace orvo::gui
