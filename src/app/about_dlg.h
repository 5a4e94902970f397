#pragma once
// The About box: the program's icon, name and version, and the download page.

#include <QDialog>

#include "runtime/orvo_version.h"

class QLabel;
class QPushButton;

namespace orvo::gui {

constexpr const char* kVersionText = kOrvoVersion;

class CAboutDlg : public QDialog {
    Q_OBJECT
public:
    explicit CAboutDlg(QWidget* parent = nullptr);

    QLabel* VersionLabel() const { return version_; }
    QPushButton* DownloadButton() const { return download_; }
    QPushButton* OkButton() const { return ok_; }

private:
    QLabel* version_ = nullptr;
    QPushButton* download_ = nullptr;
    QPushButton* ok_ = nullptr;
};

}  // namespace orvo::gui
