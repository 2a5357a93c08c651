#include "platform/url_launcher.h"

#include <QDesktopServices>

namespace torvane {

bool DesktopUrlLauncher::openUrl(const QUrl& url) {
    return QDesktopServices::openUrl(url);
}

} // namespace torvane
