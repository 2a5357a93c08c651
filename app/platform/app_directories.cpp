/*
 * Answers the AppDirectories questions from Qt's standard locations: the per-application data and
 * cache folders and the system temporary folder. None of them creates the folder.
 */
#include "platform/app_directories.h"

#include <QDir>
#include <QStandardPaths>

namespace torvane {

QString StandardAppDirectories::applicationSupport() const {
    return QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
}

QString StandardAppDirectories::temporary() const {
    return QDir::tempPath();
}

QString StandardAppDirectories::cache() const {
    return QStandardPaths::writableLocation(QStandardPaths::CacheLocation);
}

} // namespace torvane
