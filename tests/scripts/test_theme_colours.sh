#!/usr/bin/env bash
# Colours are named once, in the theme's palette (app/ui/), and used by name: no source file
# or header of app/ or macos/ outside app/ui/ writes a colour literal (hex or rgba() in a style
# sheet, QColor from numbers or text, Qt's coloured globals).
# The check first runs against cases of its own, then against the source tree.
# Usage: test_theme_colours.sh <source root>
set -euo pipefail
root=$(realpath "$1")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0
fail() {
    echo "FAIL: $*" >&2
    failures=$((failures + 1))
}

hex='#([[:xdigit:]]{8}|[[:xdigit:]]{6}|[[:xdigit:]]{3})([^[:alnum:]_]|$)'
css_function='(^|[^[:alnum:]_.>:])(rgba?|hsla?|hsva?)[[:space:]]*\('
qcolor_from_value='QColor([[:space:]]+[[:alnum:]_]+)?[[:space:]]*[({][[:space:]]*([-+]?[0-9]|"|u"|QString|QLatin1String)'
qcolor_factory='QColor::from(Rgb|Rgba|RgbF|Rgba64|Hsv|HsvF|Hsl|HslF|Cmyk|CmykF|String)[[:space:]]*\(|(^|[^[:alnum:]_])qRgba?[[:space:]]*\(|\.set(Rgb|Rgba|RgbF|Hsv|HsvF|Hsl|HslF|Cmyk|CmykF|NamedColor)[[:space:]]*\('
qt_colour='Qt::(dark|light)?(red|green|blue|cyan|magenta|yellow|gray|Red|Green|Blue|Cyan|Magenta|Yellow|Gray)([^[:alnum:]_]|$)|QColorConstants::'
pattern="(^|[^[:alnum:]_&])$hex|$css_function|$qcolor_from_value|$qcolor_factory|$qt_colour"

# Prints file:line:text for every colour literal in the .cpp and .h files of a tree.
literals() {
    (
        cd "$1"
        find app macos \( -name '*.cpp' -o -name '*.h' \) -not -path 'app/ui/*' -print0 2>/dev/null |
            sort -z |
            xargs -0 -r grep -nHE -- "$pattern" || true
    )
}

# Each case is one line in a file of a fresh tree: "found" when the check must report it.
expect() {
    local verdict=$1 file=$2 line=$3
    rm -rf "$work/tree"
    mkdir -p "$work/tree/$(dirname "$file")"
    printf '%s\n' "$line" >"$work/tree/$file"
    local reported
    reported=$(literals "$work/tree")
    if [[ $verdict == found && -z $reported ]]; then
        fail "not reported in $file: $line"
    elif [[ $verdict == clean && -n $reported ]]; then
        fail "reported in $file: $line"
    fi
}
expect found app/login/a.cpp '    w->setStyleSheet(QStringLiteral("color: #1F2D3D;"));'
expect found app/login/a.cpp '    w->setStyleSheet(QStringLiteral("QLineEdit { border: 1px solid #e6ebf1; }"));'
expect found app/login/a.cpp '    "background: #fff; }"'
expect found app/login/a.cpp '    "QToolButton { background: #8A000000; }"'
expect found app/login/a.cpp '    "QToolButton { background: rgba(0, 0, 0, 138); }"'
expect found app/login/a.cpp '    "color: rgb(47,109,246);"'
expect found app/workbench/a.cpp '    painter.setBrush(QColor(0xFF2F6DF6u));'
expect found app/workbench/a.cpp '    painter.setPen(QPen(QColor(0, 0, 0, 14), 1));'
expect found app/workbench/a.cpp '    const QColor background(0xFFFFF4F4u);'
expect found app/workbench/a.cpp '    QColor shade{20, 40, 80, 36};'
expect found app/workbench/a.cpp '    const QColor c(QStringLiteral("#2F6DF6"));'
expect found app/workbench/a.cpp '    const QColor c = QColor::fromRgba(0x8A000000u);'
expect found app/workbench/a.cpp '    const QRgb c = qRgba(0, 0, 0, 138);'
expect found app/workbench/a.cpp '    colour.setNamedColor(name);'
expect found app/workbench/a.cpp '    painter.setPen(Qt::darkGray);'
expect found app/workbench/a.cpp '    painter.setPen(QColorConstants::Svg::tomato);'
expect found macos/Runner/a.cpp '    window->setStyleSheet(QStringLiteral("background: #F5F7FA;"));'
expect clean app/ui/theme.cpp '    palette.setColor(QPalette::Window, QColor(0xFFF5F7FAu));'
expect found app/workbench/a.h 'inline const QColor aiViolet{0xFF6750DEu};'
expect found app/workbench/a.h 'inline const QColor x{0xFF112233u};'
expect found app/workbench/a.h 'inline const QColor shadow(20, 40, 80, 60);'
expect found app/workbench/a.h 'inline const QColor text = QColor::fromRgba(0xDE000000u);'
expect found app/workbench/a.h '    static constexpr auto kSheet = "QLabel { color: #5B6B7B; }";'
expect found macos/Runner/a.h 'inline const QColor window{0xFFF5F7FAu};'
expect clean app/ui/theme.h 'inline const QColor primary{0xFF2F6DF6u};'
expect clean app/workbench/a.h 'inline const QColor& hint = theme::textHint;'
expect clean app/workbench/a.h '    std::optional<QColor> border = theme::chat::reportBorder;'
expect clean app/workbench/a.cpp '    setStyleSheet(theme::styleSheet(QStringLiteral("#chatView { background: %1; }"), {c}));'
expect clean app/workbench/a.cpp '    "#attach:hover, #face, #added, #bad1 { border: none; }"'
expect clean app/workbench/a.cpp '    const QRgb fill = look_.fill.rgba();'
expect clean app/workbench/a.cpp '    painter.setBrush(isDown() ? chat_colors::jumpPressed : QColor(Qt::white));'
expect clean app/workbench/a.cpp '    QColor back = chat_colors::aiViolet;'
expect clean app/api/a.cpp '    constexpr std::uint64_t high = 0x8080808080808080ULL;'
expect clean app/util/a.cpp '    if (code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF))'
expect clean app/workbench/a.cpp '#include "ui/theme.h"'

# The source tree itself.
found=$(literals "$root")
[[ -z $found ]] || fail "colour literals outside app/ui/ (name them in the theme):
$found"

if [[ $failures -gt 0 ]]; then
    echo "$failures failure(s)" >&2
    exit 1
fi
echo "theme colours: all cases pass, and no source or header outside app/ui/ writes a colour"
