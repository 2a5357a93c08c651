/*
 * Creates a folder and restricts it to the current user. It returns false whenever the path turns
 * out to be a link, not a folder, owned by another user, or still open to others after the mode
 * change.
 */
#include "files/private_folder.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#ifdef Q_OS_UNIX
#include <unistd.h>
#endif

namespace torvane {

bool ensurePrivateFolder(const QString& path) {
    if (path.isEmpty() || !QDir().mkpath(path))
        return false;
    const QFileInfo info(path);
    if (info.isSymLink() || !info.isDir())
        return false;
#ifdef Q_OS_UNIX
    if (info.ownerId() != ::getuid())
        return false;
#endif
    constexpr QFile::Permissions ownerOnly = QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner;
    if (!QFile::setPermissions(path, ownerOnly))
        return false;
    constexpr QFile::Permissions others = QFile::ReadGroup | QFile::WriteGroup | QFile::ExeGroup |
                                          QFile::ReadOther | QFile::WriteOther | QFile::ExeOther;
    // The mode is read back, so success requires that the group and other bits really are clear.
    return !(QFileInfo(path).permissions() & others);
}

} // namespace torvane
