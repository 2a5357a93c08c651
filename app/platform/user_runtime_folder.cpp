#include "platform/user_runtime_folder.h"

#include <QDir>
#include <QFile>

#include <cerrno>
#include <sys/stat.h>
#include <sys/un.h>

namespace torvane {

namespace {

// A name of the folder that fits a socket's address with an endpoint's name under it.
bool fitsSocketAddress(const QString& folder) {
    constexpr qsizetype room = sizeof(sockaddr_un::sun_path) - 1; // and its closing NUL
    return QFile::encodeName(folder).size() + 1 + kEndpointNameBytes <= room;
}

// A directory itself, of `uid`, that nobody else may change.
bool closedToOthers(const QString& path, uid_t uid) {
    struct stat info = {};
    if (path.isEmpty() || ::lstat(QFile::encodeName(path).constData(), &info) != 0)
        return false;
    return S_ISDIR(info.st_mode) && info.st_uid == uid && (info.st_mode & 022) == 0;
}

// A host name as a part of a file name: letters, digits, ".", "-" and "_"; bounded.
QString hostPart(const QString& hostName) {
    QString part;
    for (const QChar c : hostName.left(64))
        part += (c.isLetterOrNumber() && c.unicode() < 128) || c == u'.' || c == u'-' ? c : u'_';
    return part.isEmpty() ? QStringLiteral("host") : part;
}

std::optional<QString> stateFolder(uid_t uid, const QString& stateRoot, const QString& hostName) {
    if (!stateRoot.startsWith(QLatin1Char('/')))
        return std::nullopt;
    QDir().mkpath(stateRoot); // a new home may have none yet
    if (!closedToOthers(stateRoot, uid))
        return std::nullopt;
    const QString folder = stateRoot + QStringLiteral("/torvane_desktop-") + hostPart(hostName);
    if (!fitsSocketAddress(folder))
        return std::nullopt;
    const QByteArray name = QFile::encodeName(folder);
    if (::mkdir(name.constData(), 0700) != 0 && errno != EEXIST)
        return std::nullopt;
    // Only the user can have made it (its parent is closed to others): one left open is closed.
    if (closedToOthers(folder, uid) && !isPrivateFolder(folder, uid))
        ::chmod(name.constData(), 0700);
    if (!isPrivateFolder(folder, uid))
        return std::nullopt;
    return folder;
}

} // namespace

QString userStateFolder() {
    // Read here, not through QStandardPaths: Qt 6.4 has no state location.
    const QString configured = qEnvironmentVariable("XDG_STATE_HOME");
    if (configured.startsWith(QLatin1Char('/')))
        return configured;
    return QDir::homePath() + QStringLiteral("/.local/state");
}

bool isPrivateFolder(const QString& path, uid_t uid) {
    struct stat info = {};
    if (path.isEmpty() || ::lstat(QFile::encodeName(path).constData(), &info) != 0)
        return false;
    return S_ISDIR(info.st_mode) && info.st_uid == uid && (info.st_mode & 0777) == 0700;
}

std::optional<QString> userRuntimeFolder(uid_t uid, const QString& xdgRuntimeDir,
                                         const QString& stateRoot, const QString& hostName,
                                         const QString& tempRoot) {
    // Only absolute folders: a relative one would depend on where the client started.
    if (xdgRuntimeDir.startsWith(QLatin1Char('/')) && isPrivateFolder(xdgRuntimeDir, uid) &&
        fitsSocketAddress(xdgRuntimeDir))
        return xdgRuntimeDir;
    if (const std::optional<QString> state = stateFolder(uid, stateRoot, hostName))
        return state;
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
