#pragma once

#include <QString>

namespace torvane {

// The built-in clean-up that a "clean_disk" request runs instead of the server's command. It
// deletes nothing: every entry of the user's cache folders goes into the trash, where it can be
// put back from, then it prints "已安全移入废纸篓（可恢复，未永久删除）" and the trash's size.
// On macOS: ~/Library/Caches and ~/Library/Logs into ~/.Trash. Elsewhere: the entries of the
// cache folder ($XDG_CACHE_HOME, else ~/.cache) into the freedesktop trash
// ($XDG_DATA_HOME/Trash, else ~/.local/share/Trash), each with its .trashinfo record.
QString cleanDiskScript();
// What the clean-up does, in words, for the approval dialog (the script is what runs).
QString cleanDiskDescription();

} // namespace torvane
