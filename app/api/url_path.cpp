#include "api/url_path.h"

#include "api/api_error.h"

namespace torvane {

QString pathSegment(const QString& text) {
    if (text.isEmpty() || text == QLatin1String(".") || text == QLatin1String(".."))
        throw ApiError(QStringLiteral("无效的路径参数：%1").arg(text));
    return QString::fromLatin1(QUrl::toPercentEncoding(text));
}

QString pathSegment(qint64 id) {
    return QString::number(id);
}

QString queryValue(const QString& text) {
    return QString::fromLatin1(QUrl::toPercentEncoding(text));
}

bool isWebUrl(const QUrl& url) {
    if (!url.isValid() || url.host().isEmpty())
        return false;
    const QString scheme = url.scheme().toLower();
    return scheme == QLatin1String("http") || scheme == QLatin1String("https");
}

bool isWebUrl(const QString& text) {
    return isWebUrl(QUrl(text.trimmed(), QUrl::StrictMode));
}

} // namespace torvane
