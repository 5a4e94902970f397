#pragma once
// The product's download page, offered by the update check and the About box.
// Its address is a setting ("DownloadPage" in the program's profile settings)
// without a default; it is opened in the web browser through a seam that
// tests replace. The program itself never contacts a server.

#include <QString>
#include <QUrl>
#include <functional>

class QWidget;

namespace orvo::gui {

// The configured page; empty when none is configured (then nothing offers one).
QString DownloadPageUrl();

using UrlOpener = std::function<bool(const QUrl&)>;
// Installs the opener; an empty one restores the desktop's browser. Returns the previous one.
UrlOpener SetUrlOpener(UrlOpener opener);
// Opens the page, shown normally; a failure is not reported.
void OpenDownloadPage();

// The update check: the OK/Cancel box, and the page on OK; without a page,
// a box saying none is configured.
void RunUpdateCheck();

}  // namespace orvo::gui
