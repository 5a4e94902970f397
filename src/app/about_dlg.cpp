/*
 * Lays out a small fixed-size dialog by hand, without a layout manager, scaling its positions by
 * the font the dialog has when it is constructed. The widgets are children of the dialog, so Qt
 * deletes them with it. Once built, only the two buttons act: one opens the download page, the
 * other accepts the dialog.
 */
#include "app/about_dlg.h"

#include <QFontMetrics>
#include <QLabel>
#include <QPushButton>

#include "app/download_page.h"
#include "app/icons.h"
#include "views/resource_ids.h"

namespace orvo::gui {
namespace {

// Dialog units: a quarter of the font's average character width across, an
// eighth of its height down, as the dialog's layout was drawn in them.
struct DialogUnits {
    explicit DialogUnits(const QFont& font) {
        QFontMetrics metrics(font);
        x = metrics.averageCharWidth();
        y = metrics.height();
    }
    // Multiplies before dividing, so precision is lost only in the final truncation. With x = 7
    // and y = 13, Rect(41, 14, 150, 10) becomes left 71, top 22, width 262, height 16.
    QRect Rect(int left, int top, int width, int height) const {
        return QRect(left * x / 4, top * y / 8, width * x / 4, height * y / 8);
    }
    int x = 7;
    int y = 13;
};

}  // namespace

CAboutDlg::CAboutDlg(QWidget* parent) : QDialog(parent) {
    setWindowTitle("About Orvo");
    setAccessibleName("About Orvo");
    const DialogUnits du(font());

    auto* icon = new QLabel(this);
    icon->setPixmap(AppIcon().pixmap(32, 32));
    // Only the corner scales with the font; the icon stays 32 by 32 pixels to match its pixmap.
    icon->setGeometry(QRect(du.Rect(14, 14, 0, 0).topLeft(), QSize(32, 32)));
    icon->setAccessibleName("Orvo");

    auto* name = new QLabel("Orvo", this);
    name->setGeometry(du.Rect(41, 14, 150, 10));
    name->setAccessibleName("Orvo");

    version_ = new QLabel(QString("版本: %1").arg(kVersionText), this);
    version_->setGeometry(du.Rect(41, 26, 150, 10));
    version_->setAccessibleName("版本");
    version_->setTextInteractionFlags(Qt::TextSelectableByMouse);

    download_ = new QPushButton("Download Page", this);
    download_->setGeometry(du.Rect(41, 65, 83, 14));
    download_->setAccessibleName("Download Page");
    // Push buttons in a dialog are auto-default unless told otherwise; with that off, Enter still
    // goes to OK when this button has the focus.
    download_->setAutoDefault(false);
    download_->setProperty("controlId", ids::IDC_DOWNLOAD_PAGE);
    connect(download_, &QPushButton::clicked, this, [] { OpenDownloadPage(); });
    // Without a configured page the box offers none.
    download_->setVisible(!DownloadPageUrl().isEmpty());

    ok_ = new QPushButton("OK", this);
    ok_->setGeometry(du.Rect(160, 80, 50, 14));
    ok_->setAccessibleName("OK");
    ok_->setDefault(true);
    connect(ok_, &QPushButton::clicked, this, &QDialog::accept);

    setFixedSize(du.Rect(0, 0, 220, 100).size());
}

}  // namespace orvo::gui
