#include "update/update_links.h"

#include "platform/native_services.h"
#include "torvane_build_config.h"

namespace torvane {

namespace {
// A function-local static, so the override exists on first use regardless of initialisation order.
QString& publicBaseOverride() {
    static QString base;
    return base;
}
} // namespace

QString UpdateLinks::publicBase() {
    if (!publicBaseOverride().isEmpty())
        return publicBaseOverride();
    return QStringLiteral("https://") + QStringLiteral(TORVANE_HOSTED_HOST);
}

void UpdateLinks::setPublicBase(const QString& base) {
    publicBaseOverride() = base;
}

QUrl UpdateLinks::downloadPage() {
    return QUrl(publicBase() + QStringLiteral("/torvane/public/torvane-app-download.html"));
}

void UpdateLinks::openDownloadPage() {
    NativeServices::urlLauncher().openUrl(downloadPage());
}

} // namespace torvane
