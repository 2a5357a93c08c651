#pragma once

#include <QString>
#include <QUrl>

namespace torvane {

// Server-supplied text placed into a URL path, percent-encoded as exactly one segment ("/", "?",
// "#" and "%" included), so that it can neither add segments nor a query. "." and ".." would
// still move up the path once decoded, and an empty text would address the collection above:
// all three are refused with ApiError.
QString pathSegment(const QString& text);
QString pathSegment(qint64 id);

// Text as a URI component for a query value.
QString queryValue(const QString& text);

// Whether a URL may be opened in the browser, downloaded or loaded as an image: http or https
// with a host. Everything else (file:, javascript:, data:, custom schemes) is refused.
bool isWebUrl(const QUrl& url);
bool isWebUrl(const QString& text);

} // namespace torvane
