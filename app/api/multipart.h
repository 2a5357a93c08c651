#pragma once

#include "api/http_types.h"

#include <QByteArray>
#include <QString>

namespace torvane {

// Makes `request` a form-data upload of one "file" part of generic binary data: sets its
// Content-Type header and body, so that its exact length is sent and a retry resends it. The
// boundary never occurs in the bytes.
void setFilePart(HttpRequest& request, const QString& fileName, const QByteArray& bytes);

// The same for the file at `path`, whose bytes are read from disk as the request is sent (an
// upload is never held in memory). Raises ClientFailure "无法读取文件 <path>：<reason>" when the
// file cannot be opened now.
void setFilePartFromDisk(HttpRequest& request, const QString& fileName, const QString& path);

} // namespace torvane
