#include "app/download_page.h"

#include <QDesktopServices>
#include <QSettings>

#include "platform/message_box.h"
#include "runtime/trace.h"

namespace orvo::gui {
namespace {

UrlOpener& Opener() {
    static UrlOpener opener;
    return opener;
}

}  // namespace

QString DownloadPageUrl() {
    QSettings settings;
    const QString url = settings.value("Settings/DownloadPage").toString().trimmed();
    return url.isEmpty() ? QString(kDefaultDownloadPage) : url;
}

UrlOpener SetUrlOpener(UrlOpener opener) {
    UrlOpener previous = std::move(Opener());
    Opener() = std::move(opener);
    return previous;
}

void OpenDownloadPage() {
    const QUrl url(DownloadPageUrl());
    TraceFormat(TRACE_INFO, "open %s", url.toString().toUtf8().constData());
    if (Opener()) {
        Opener()(url);
    } else {
        QDesktopServices::openUrl(url);
    }
}

void RunUpdateCheck() {
    const auto answer = platform::ShowMessageBox("点击确定打开下载页面检查新版本", "检查更新",
                                                 platform::MessageBoxIcon::Information,
                                                 platform::MessageBoxButtons::OkCancel);
    if (answer == platform::MessageBoxResult::Ok) OpenDownloadPage();
}

}  // namespace orvo::gui
