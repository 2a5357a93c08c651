#include "platform/user_runtime_folder.h"

#include <QFile>

#include <cerrno>
#include <sys/stat.h>

namespace torvane {

bool isPrivateFolder(const QString& path, uid_t uid) {
    struct stat info = {};
    if (path.isEmpty() || ::lstat(QFile::encodeName(path).constData(), &info) != 0)
        return false;
    return S_ISDIR(info.st_mode) && info.st_uid == uid && (info.st_mode & 0777) == 0700;
}

std::optional<QString> userRuntimeFolder(uid_t uid, const QString& xdgRuntimeDir,
                                         const QString& tempRoot) {
    // Only an absolute runtime folder: a relative one would depend on where the client started.
    if (xdgRuntimeDir.startsWith(QLatin1Char('/')) && isPrivateFolder(xdgRuntimeDir, uid))
        return xdgRuntimeDir;
    if (tempRoot.isEmpty())
        return std::nullopt;
    const QString fallback = tempRoot + QStringLiteral("/torvane_desktop-%1").arg(uid);
    // Made here with no rights for others; an existing one must already be the user's own
    // (anyone may create names in a shared temporary folder).
    if (::mkdir(QFile::encodeName(fallback).constData(), 0700) != 0 && errno != EEXIST)
        return std::nullopt;
    if (!isPrivateFolder(fallback, uid))
        return std::nullopt;
    return fallback;
}

} // namespace torvane
