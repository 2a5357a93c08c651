#include "api/body_reader.h"

#include <algorithm>
#include <cstring>

namespace torvane {

QString unreadableFileText(const QString& path, const QString& reason) {
    return QStringLiteral("无法读取文件 %1：%2").arg(path, reason);
}

BodyReader::BodyReader(const HttpRequest& request)
    : head_(request.body)
    , file_(request.file)
    , size_(request.bodySize()) {}

qint64 BodyReader::fail(const QString& reason) {
    failure_ = reason;
    return -1;
}

qint64 BodyReader::read(char* out, qint64 max) {
    if (failure_)
        return -1;
    qint64 written = 0;
    const auto copy = [&](const QByteArray& bytes, qint64 from) {
        const qint64 n = std::min<qint64>(max - written, bytes.size() - from);
        std::memcpy(out + written, bytes.constData() + from, static_cast<size_t>(n));
        written += n;
        offset_ += n;
    };
    if (offset_ < head_.size())
        copy(head_, offset_);
    if (!file_)
        return written;

    const qint64 fileStart = head_.size();
    const qint64 fileEnd = fileStart + file_->size;
    if (written < max && offset_ < fileEnd) {
        if (!disk_.isOpen()) {
            disk_.setFileName(file_->path);
            if (!disk_.open(QIODevice::ReadOnly))
                return fail(unreadableFileText(file_->path, disk_.errorString()));
        }
        if (disk_.pos() != offset_ - fileStart && !disk_.seek(offset_ - fileStart))
            return fail(unreadableFileText(file_->path, disk_.errorString()));
        const qint64 wanted = std::min(max - written, fileEnd - offset_);
        const qint64 got = disk_.read(out + written, wanted);
        if (got < 0)
            return fail(unreadableFileText(file_->path, disk_.errorString()));
        if (got == 0) // the announced length can no longer be kept
            return fail(QStringLiteral("文件在上传时变短了：%1").arg(file_->path));
        written += got;
        offset_ += got;
    }
    if (written < max && offset_ >= fileEnd && offset_ < size_)
        copy(file_->trailer, offset_ - fileEnd);
    return written;
}

bool BodyReader::seek(qint64 offset) {
    if (offset < 0 || offset > size_ || failure_)
        return false;
    offset_ = offset;
    return true;
}

} // namespace torvane
