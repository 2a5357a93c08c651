/*
 * Appends timestamped lines to the updater's log file, whose path tests may override. Each write
 * opens, checks, writes and closes the file, so no descriptor is kept between calls.
 */
#include "update/update_log.h"

#include <QDateTime>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace torvane {

namespace {
QString& pathOverride() {
    static QString path;
    return path;
}
} // namespace

QString UpdateLog::path() {
    if (!pathOverride().isEmpty())
        return pathOverride();
    return QStringLiteral("/tmp/torvane_update.log");
}

void UpdateLog::setPath(const QString& path) {
    pathOverride() = path;
}

void UpdateLog::write(const QString& message) {
    const QByteArray line =
        (QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz")) +
         QLatin1Char(' ') + message + QLatin1Char('\n'))
            .toUtf8();
    const QByteArray name = path().toLocal8Bit();
    // NOLINTNEXTLINE(cppcoreguidelines-pro-type-vararg): open(2) takes its mode as a vararg
    const int fd =
        ::open(name.constData(), O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
    // A file that cannot be opened drops the line silently.
    if (fd < 0)
        return;
    struct stat info {};
    // The check runs on the opened descriptor, so it tests the very file being written and not a
    // path that could change between check and write.
    if (::fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && info.st_uid == ::geteuid()) {
        const ssize_t written = ::write(fd, line.constData(), static_cast<size_t>(line.size()));
        // A short or failed write is ignored, like an open failure.
        static_cast<void>(written);
    }
    ::close(fd);
}

} // namespace torvane
