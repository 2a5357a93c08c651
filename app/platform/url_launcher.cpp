#include "platform/url_launcher.h"

#include <QDesktopServices>

namespace torvane {

bool DesktopUrlLauncher::openUrl(const QUrl& url) {
    // Addresses come from servers and messages: only web pages are handed to the system, never
    // a local file, a script or another program's scheme, whoever the caller is.
    const QString scheme = url.scheme().toLower();
    if (!url.isValid() || url.host().isEmpty() ||
        (scheme != QLatin1String("http") && scheme != QLatin1String("https")))
        return false;
    return QDesktopServices::openUrl(url);
}

} // namespace torvane
