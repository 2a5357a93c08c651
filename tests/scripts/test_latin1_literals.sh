#!/usr/bin/env bash
# A Latin-1 literal holds ASCII only: QLatin1String("数字员工") reads the UTF-8 bytes as Latin-1
# characters and never equals the Chinese text it was meant to be (a comparison that always
# fails). Chinese texts are QStringLiteral. The check first runs against cases of its own, then
# against the source tree.
# Usage: test_latin1_literals.sh <source root>
set -euo pipefail
root=$(realpath "$1")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0
fail() {
    echo "FAIL: $*" >&2
    failures=$((failures + 1))
}

# A Latin-1 literal (string, view or character) whose quotes hold a byte above 0x7F.
pattern='QLatin1(String|StringView|Char)[[:space:]]*[({][[:space:]]*(u8)?["'"'"'][^"'"'"']*[^\x00-\x7F]'

# Prints file:line:text for every such literal in the C++ files of a tree.
literals() {
    (
        cd "$1"
        find app macos tests bench fuzz \( -name '*.cpp' -o -name '*.h' \) -print0 2>/dev/null |
            sort -z | LC_ALL=C xargs -0 -r grep -nHP -- "$pattern" || true
    )
}

expect() {
    local verdict=$1 line=$2
    rm -rf "$work/tree"
    mkdir -p "$work/tree/app"
    printf '%s\n' "$line" >"$work/tree/app/a.cpp"
    local reported
    reported=$(literals "$work/tree")
    if [[ $verdict == found && -z $reported ]]; then
        fail "not reported: $line"
    elif [[ $verdict == clean && -n $reported ]]; then
        fail "reported: $line"
    fi
}
expect found '    const bool de = item.kindLabel == QLatin1String("数字员工");'
expect found '    if (track == QLatin1StringView("理科"))'
expect found '    text.append(QLatin1Char('"'"'·'"'"'));'
expect found '    return QLatin1String{"é"};'
expect clean '    const bool de = item.kindLabel == QStringLiteral("数字员工");'
expect clean '    if (kind == QLatin1String("de") && name == QStringLiteral("数字员工"))'
expect clean '    out.append(QLatin1Char('"'"'\n'"'"'));'

found=$(literals "$root")
[[ -z $found ]] || fail "Latin-1 literals with text that is not ASCII (write QStringLiteral):
$found"

if [[ $failures -gt 0 ]]; then
    echo "$failures failure(s)" >&2
    exit 1
fi
echo "Latin-1 literals: all cases pass, and the tree holds none that is not ASCII"
