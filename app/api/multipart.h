#pragma once

#include "api/http_types.h"

#include <QByteArray>
#include <QString>

namespace torvane {

// Makes `request` a form-data upload of one "file" part of generic binary data: sets its
// Content-Type header and body. The body is buffered whole, so its exact length is sent and a
// retry resends it; the boundary never occurs in the bytes.
void setFilePart(HttpRequest& request, const QString& fileName, const QByteArray& bytes);

} // namespace torvane
