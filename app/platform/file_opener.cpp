/*
 * Opens an existing regular file with the desktop's default handler; directories and missing paths
 * give false at once.
 */
#include "platform/file_opener.h"

#include <QDesktopServices>
#include <QFileInfo>
#include <QUrl>

namespace torvane {

bool DesktopFileOpener::openFile(const QString& path) {
    const QFileInfo info(path);
    if (!info.isFile())
        return false;
    return QDesktopServices::openUrl(QUrl::fromLocalFile(info.absoluteFilePath()));
}

} // namespace torvane
