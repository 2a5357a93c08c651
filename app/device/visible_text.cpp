/*
 * Rewrites a command's text for display code point by code point, so characters beyond the basic
 * plane are tested whole rather than as surrogate halves.
 */
#include "device/visible_text.h"

#include <QList>

namespace torvane {

namespace {

bool isHiddenFormat(char32_t c) {
    return (c >= 0x80 && c <= 0x9F) || c == 0xAD || c == 0x061C || c == 0x180E ||
           (c >= 0x200B && c <= 0x200F) || (c >= 0x2028 && c <= 0x202E) ||
           (c >= 0x2060 && c <= 0x206F) || c == 0xFEFF || (c >= 0xFFF9 && c <= 0xFFFB) ||
           (c >= 0xE0000 && c <= 0xE007F);
}

} // namespace

QString withVisibleControls(const QString& text) {
    QString out;
    out.reserve(text.size() + text.size() / 8);
    for (const char32_t c : text.toUcs4()) {
        if (c == U'\n') {
            out += QStringLiteral("↵\n");
        } else if (c == U'\t') {
            out += QStringLiteral("⇥\t");
        } else if (c < 0x20) {
            // Only C0 controls other than newline and tab get here: ESC, 0x1B, becomes U+241B.
            out += QChar(static_cast<char16_t>(0x2400 + c));
        } else if (c == 0x7F) {
            out += QChar(u'\u2421');
        } else if (isHiddenFormat(c)) {
            // Padded to four hex digits at least: 0xAD shows as [U+00AD].
            out += QStringLiteral("[U+%1]")
                       .arg(static_cast<uint>(c), 4, 16, QLatin1Char('0'))
                       .toUpper();
        } else {
            out += QString::fromUcs4(&c, 1);
        }
    }
    return out;
}

} // namespace torvane
