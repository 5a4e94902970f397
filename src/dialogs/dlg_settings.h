#pragma once
// The tool settings dialog: real-time parsing of frames, and whether each
// run is recorded into a capture file in a folder (typed, or chosen with the
// browse button). It shows the stored
// settings (not the current switch); OK stores them and sets the switch;
// Cancel changes nothing.

#include <QDialog>

class QCheckBox;
class QComboBox;
class QLineEdit;
class QPushButton;

namespace orvo::gui {

class CDlgSettings : public QDialog {
    Q_OBJECT
public:
    explicit CDlgSettings(QWidget* parent = nullptr);

    void accept() override;

private:
    void OnBrowseFolder();

    QCheckBox* realtimeParse_ = nullptr;
    QCheckBox* saveCapture_ = nullptr;
    QLineEdit* captureFolder_ = nullptr;
    QPushButton* browseFolder_ = nullptr;
    QComboBox* staleValues_ = nullptr;
};

}  // namespace orvo::gui
