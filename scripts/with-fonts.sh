#!/usr/bin/env bash
# Runs a command under a private fontconfig file that changes which fixed font the machine has,
# so that tests can show that what they check does not hang on the fonts installed here.
# Usage: with-fonts.sh <setup> <command...>
#   noto-mono               Noto Sans Mono (fonts-noto-mono) is "monospace"; fontconfig does not
#                           flag it as monospaced. Exits 77 (skipped) when it is not installed.
#   no-noto-mono            Noto Sans Mono and Noto Mono are hidden.
#   proportional-monospace  "monospace" resolves to a proportional family.
# The file builds on $FONTCONFIG_FILE when set, else on the system's configuration. The setup is
# checked with fc-match before the command runs: a setup that did not take is a failure, never a
# run that shows nothing.
set -euo pipefail
[[ $# -ge 2 ]] || {
    echo "usage: $0 <noto-mono|no-noto-mono|proportional-monospace> <command...>" >&2
    exit 2
}
setup=$1
shift
base=$(realpath "${FONTCONFIG_FILE:-/etc/fonts/fonts.conf}")
work=$(mktemp -d /tmp/torvane-fonts.XXXXXX)
trap 'rm -rf "$work"' EXIT

monospace_under() { FONTCONFIG_FILE=$1 fc-match -f '%{family[0]}' monospace; }
noto_mono_files() { FONTCONFIG_FILE=$1 fc-list -f '%{file}\n' 'Noto Sans Mono'; }
fail() {
    echo "with-fonts.sh: $setup: $*" >&2
    exit 1
}

rules=""
case $setup in
noto-mono)
    if [[ -z $(noto_mono_files "$base") ]]; then
        echo "with-fonts.sh: skipped: Noto Sans Mono is not installed (fonts-noto-mono)"
        exit 77
    fi
    rules='<match target="pattern">
    <test name="family"><string>monospace</string></test>
    <edit name="family" mode="prepend" binding="strong"><string>Noto Sans Mono</string></edit>
  </match>'
    ;;
no-noto-mono)
    rules='<selectfont><rejectfont>
    <pattern><patelt name="family"><string>Noto Sans Mono</string></patelt></pattern>
    <pattern><patelt name="family"><string>Noto Mono</string></patelt></pattern>
  </rejectfont></selectfont>'
    ;;
proportional-monospace)
    # Ahead of the system's rules, which then resolve sans-serif to their first choice.
    rules='<match target="pattern">
    <test name="family"><string>monospace</string></test>
    <edit name="family" mode="prepend" binding="strong"><string>sans-serif</string></edit>
  </match>'
    ;;
*)
    echo "with-fonts.sh: unknown setup '$setup'" >&2
    exit 2
    ;;
esac

conf="$work/fonts.conf"
cat >"$conf" <<EOF
<?xml version="1.0"?>
<!DOCTYPE fontconfig SYSTEM "urn:fontconfig:fonts.dtd">
<fontconfig>
  $rules
  <include ignore_missing="no">$base</include>
</fontconfig>
EOF

monospace=$(monospace_under "$conf")
case $setup in
noto-mono)
    [[ $monospace == "Noto Sans Mono" ]] || fail "monospace is '$monospace'"
    ;;
no-noto-mono)
    [[ -z $(noto_mono_files "$conf") ]] || fail "Noto Sans Mono is still there"
    ;;
proportional-monospace)
    spacing=$(FONTCONFIG_FILE=$conf fc-match -f '%{spacing}' monospace)
    [[ $spacing != 100 && $spacing != 90 ]] || fail "monospace is '$monospace', a fixed font"
    ;;
esac
echo "with-fonts.sh: $setup: monospace is $monospace"

status=0
FONTCONFIG_FILE=$conf "$@" || status=$?
exit "$status"
