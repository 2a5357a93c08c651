#include "device/clean_disk.h"

#include <QtGlobal>

namespace torvane {

#if defined(Q_OS_MACOS)

QString cleanDiskScript() {
    return QStringLiteral(R"sh(set -e
shopt -s nullglob dotglob
TRASH="$HOME/.Trash"
mkdir -p "$TRASH"
TS=$(date +%s)
for DIR in "$HOME/Library/Caches" "$HOME/Library/Logs"; do
  for ENTRY in "$DIR"/*; do
    mv "$ENTRY" "$TRASH/$(basename "$ENTRY").$TS" 2>/dev/null || true
  done
done
echo "已安全移入废纸篓（可恢复，未永久删除）"
du -sh "$TRASH" 2>/dev/null || true
)sh");
}

QString cleanDiskDescription() {
    return QStringLiteral("内置清理：把 ~/Library/Caches 和 ~/Library/Logs 中的全部条目移入"
                          "废纸篓（~/.Trash），不永久删除，可从废纸篓恢复；然后显示废纸篓的"
                          "大小。服务器发来的命令文本不会执行。");
}

#else

// The trash record's Path is the original path, percent-encoded byte by byte (C locale), and
// written before the move, as the trash specification asks; a move that fails takes its record
// back and is skipped.
QString cleanDiskScript() {
    return QStringLiteral(R"sh(set -e
shopt -s nullglob dotglob
CACHE="${XDG_CACHE_HOME:-$HOME/.cache}"
TRASH="${XDG_DATA_HOME:-$HOME/.local/share}/Trash"
mkdir -p "$TRASH/files" "$TRASH/info"
TS=$(date +%s)
NOW=$(date +%Y-%m-%dT%H:%M:%S)
encode() {
  local LC_ALL=C
  local s="$1" out="" c i
  for ((i = 0; i < ${#s}; i++)); do
    c="${s:i:1}"
    case "$c" in
      [A-Za-z0-9/._~-]) out+="$c" ;;
      *) printf -v c '%%%02X' "'$c"; out+="$c" ;;
    esac
  done
  printf '%s' "$out"
}
if [ -d "$CACHE" ]; then
  for ENTRY in "$CACHE"/*; do
    BASE="$(basename "$ENTRY")"
    NAME="$BASE.$TS"
    N=1
    while [ -e "$TRASH/files/$NAME" ] || [ -L "$TRASH/files/$NAME" ] || [ -e "$TRASH/info/$NAME.trashinfo" ]; do
      NAME="$BASE.$TS.$N"
      N=$((N + 1))
    done
    INFO="$TRASH/info/$NAME.trashinfo"
    if printf '[Trash Info]\nPath=%s\nDeletionDate=%s\n' "$(encode "$ENTRY")" "$NOW" > "$INFO" 2>/dev/null; then
      mv "$ENTRY" "$TRASH/files/$NAME" 2>/dev/null || rm -f "$INFO"
    fi
  done
fi
echo "已安全移入废纸篓（可恢复，未永久删除）"
du -sh "$TRASH/files" 2>/dev/null || true
)sh");
}

QString cleanDiskDescription() {
    return QStringLiteral("内置清理：把缓存文件夹 ~/.cache 中的全部条目移入废纸篓"
                          "（~/.local/share/Trash），不永久删除，可从废纸篓恢复；然后显示"
                          "废纸篓的大小。服务器发来的命令文本不会执行。");
}

#endif

} // namespace torvane
