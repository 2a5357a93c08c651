#pragma once

#include "ui/theme.h"

#include <QColor>

namespace torvane::edu_colors {
// The education views' colours: verdicts, mastery, chips and the report boxes.
inline const QColor& blue = theme::primary;
inline const QColor& hint = theme::textHint;
inline const QColor& text = theme::textPrimary;
inline const QColor& secondary = theme::textSecondary;
inline const QColor& border = theme::divider;
inline const QColor& chipFill = theme::mutedFill;
inline const QColor cardFill{0xFFFFFFFFu};
inline const QColor green{0xFF1E9E5Au};
inline const QColor greenFill{0xFFEAF7EFu};
inline const QColor red{0xFFD93F3Fu};
inline const QColor redFill{0xFFFDECECu};
inline const QColor blueFill{0xFFEEF4FFu};
inline const QColor orange{0xFFF08A24u};
inline const QColor orangeFill{0xFFFFF7E6u};
inline const QColor amber{0xFFE0A800u};
inline const QColor darkAmber{0xFFB8860Bu}; // notices of the diagnosis
} // namespace torvane::edu_colors
