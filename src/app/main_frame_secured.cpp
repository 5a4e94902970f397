// The status bar's mark of a secured (TLS) link, with the version and cipher
// on hover. The title carries the mark as well (RefreshTitle reads
// linkSecurity_), so it is refreshed whenever the mark changes.

#include <QLabel>
#include <QStatusBar>

#include "app/main_frame.h"

namespace orvo::gui {

void CMainFrame::ShowLinkSecurity() {
    const QString security =
        control_.LinkUp() ? QString::fromStdString(control_.LinkSecurity()) : QString();
    if (security == linkSecurity_) return;
    linkSecurity_ = security;
    if (securedLabel_ == nullptr) {
        securedLabel_ = new QLabel(QString::fromUtf8("TLS 已加密"), statusBar());
        securedLabel_->setAccessibleName(QString::fromUtf8("链路加密"));
        securedLabel_->setStyleSheet("color: rgb(0, 128, 0);");
        statusBar()->insertPermanentWidget(1, securedLabel_);
    }
    securedLabel_->setVisible(!security.isEmpty());
    securedLabel_->setToolTip(security);
    RefreshTitle();
}

}  // namespace orvo::gui
