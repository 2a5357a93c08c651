#pragma once

#include <QString>

#include <optional>
#include <sys/types.h>

namespace torvane {

// True when `path` is a directory itself (not a link to one), owned by `uid`, that nobody else
// may enter or change (mode 0700).
bool isPrivateFolder(const QString& path, uid_t uid);

// The longest name an endpoint puts in the folder: a folder is used only when such a name
// under it fits in a local socket's address.
inline constexpr qsizetype kEndpointNameBytes = 32;

// The user's state folder: $XDG_STATE_HOME when it is absolute, else ".local/state" in the
// home folder.
QString userStateFolder();

// The folder where the user's own endpoints live, the first of these that is private to `uid`:
// - the runtime folder `xdgRuntimeDir`;
// - "torvane_desktop-<host>" in the user's state folder `stateRoot` (one that belongs to the
//   user and that nobody else may change), created 0700 when missing, made 0700 when it was
//   left open: nobody else can create it first, and clean-ups that empty the cache folder
//   (the built-in one too) leave it alone. The host's name keeps the machines that share a
//   home apart;
// - "torvane_desktop-<uid>" under `tempRoot`, created 0700 when missing: anyone may create
//   names there, so one that another user made, or that others can enter, is refused.
// None when no folder is private to the user.
std::optional<QString> userRuntimeFolder(uid_t uid, const QString& xdgRuntimeDir,
                                         const QString& stateRoot, const QString& hostName,
                                         const QString& tempRoot);

} // namespace torvane
