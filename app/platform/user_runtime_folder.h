#pragma once

#include <QString>

#include <optional>
#include <sys/types.h>

namespace torvane {

// True when `path` is a directory itself (not a link to one), owned by `uid`, that nobody else
// may enter or change (mode 0700).
bool isPrivateFolder(const QString& path, uid_t uid);

// The folder where the user's own endpoints live: the runtime folder `xdgRuntimeDir` when it is
// private to `uid`, otherwise "torvane_desktop-<uid>" under `tempRoot`, created 0700 when
// missing. None when neither is private to the user: a folder that another user made, or that
// others can enter, is never used.
std::optional<QString> userRuntimeFolder(uid_t uid, const QString& xdgRuntimeDir,
                                         const QString& tempRoot);

} // namespace torvane
