#pragma once

#include "api/http_types.h"

#include <QFile>
#include <QString>

#include <optional>

namespace torvane {

// "无法读取文件 <path>：<reason>", the failure of an upload whose file cannot be read.
QString unreadableFileText(const QString& path, const QString& reason);

// Reads a request's body for one try: its bytes, then its file from disk, then the file's
// trailer. The file is opened at the first byte read from it and read only as far as asked.
class BodyReader {
public:
    explicit BodyReader(const HttpRequest& request);

    // Up to `max` bytes into `out`; 0 at the end; -1 on a failure (see failure()).
    qint64 read(char* out, qint64 max);
    // Starts reading again at `offset` (a resent redirect); false when it cannot.
    bool seek(qint64 offset);
    qint64 size() const { return size_; }
    // Why reading failed: the file could not be read, or it is shorter than when the request
    // was made.
    const std::optional<QString>& failure() const { return failure_; }

private:
    qint64 fail(const QString& reason);

    QByteArray head_;
    std::optional<BodyFile> file_;
    QFile disk_;
    qint64 size_ = 0;
    qint64 offset_ = 0;
    std::optional<QString> failure_;
};

} // namespace torvane
