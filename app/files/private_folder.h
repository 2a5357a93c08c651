#pragma once

#include <QString>

namespace torvane {

// Makes the folder `path` (with its parents) and keeps it to this user: a real folder, not a
// link, owned by this user and open to no one else (mode 0700). False when it cannot be had
// so. For files other users must neither read nor create first (a download, a lock file).
bool ensurePrivateFolder(const QString& path);

} // namespace torvane
