#pragma once

#include "ui/theme.h"

namespace torvane::sidebar_colors {
// The sidebar's names for the theme's colours, and the colours of its own.
inline const QColor& background = theme::scaffoldBackground;
inline const QColor& line = theme::divider;
inline const QColor& title = theme::textPrimary;
inline const QColor& preview = theme::textHint;
inline const QColor& placeholder = theme::textMuted;
inline const QColor& time = theme::textMuted;
inline const QColor& badge = theme::unreadBadge;
inline const QColor& avatarFill = theme::neutralFill;
inline const QColor rowsBackground{0xFFFFFFFFu}; // behind the rows
inline const QColor highlightFill{0xFFE2ECFFu};  // the highlighted row
inline const QColor highlightTitle{0xFF1D4ED8u}; // its title
inline const QColor entryFill{0xFFF5F8FFu};      // an entry row that leads elsewhere
inline const QColor entryBorder{0xFFDCE6F8u};
} // namespace torvane::sidebar_colors
