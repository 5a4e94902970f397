#pragma once
// The tool settings dialog: one check box, real-time parsing of frames. It
// shows the stored setting (not the current switch); OK stores it and sets
// the switch; Cancel changes nothing.

#include <QDialog>

class QCheckBox;

namespace orvo::gui {

class CDlgSettings : public QDialog {
    Q_OBJECT
public:
    explicit CDlgSettings(QWidget* parent = nullptr);

    void accept() override;

private:
    QCheckBox* realtimeParse_ = nullptr;
};

}  // namespace orvo::gui
