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
    return settings.value("Settings/DownloadPage").toString().trimmed();
}

UrlOpener SetUrlOpener(UrlOpener opener) {
    UrlOpener previous = std::move(Opener());
    Opener() = std::move(opener);
    return previous;
}

void OpenDownloadPage() {
    const QString page = DownloadPageUrl();
    if (page.isEmpty()) return;
    const QUrl url(page);
    TraceFormat(TRACE_INFO, "open %s", url.toString().toUtf8().constData());
    if (Opener()) {
        Opener()(url);
    } else {
        QDesktopServices::openUrl(url);
    }
}

void RunUpdateCheck() {
    if (DownloadPageUrl().isEmpty()) {
        platform::ShowMessageBox("未配置下载页面", "检查更新",
                                 platform::MessageBoxIcon::Information,
                                 platform::MessageBoxButtons::Ok);
        return;
    }
    const auto answer = platform::ShowMessageBox("点击确定打开下载页面检查新版本", "检查更新",
                                                 platform::MessageBoxIcon::Information,
                                                 platform::MessageBoxButtons::OkCancel);
    if (answer == platform::MessageBoxResult::Ok) OpenDownloadPage();
}

}  // namespace orvo::gui
