/*
 * Defines the collaboration panels' colours as namespace-scope constants: each Pair holds a text
 * colour and the fill drawn behind it, and the single colours name grounds, edges and states.
 * Entries declared as references alias a colour of ui/theme.h or of a pair here, so they follow
 * it; the others hold values of their own.
 */
#pragma once

#include "ui/theme.h"

#include <QColor>

namespace torvane::panel_colors {

// The collaboration panels' colours: the text and ground of their status tags, chips and
// notification tiles, and the grounds of their blocks.
struct Pair {
    QColor text;
    QColor fill;
};

inline const Pair amber{QColor(0xFF9A6700u), QColor(0xFFFFF3C4u)};
inline const Pair green{QColor(0xFF1C7C4Du), QColor(0xFFE2F5EAu)};
inline const Pair red{QColor(0xFFC02626u), QColor(0xFFFDEAEAu)};
// Copies the theme's colours when initialized, unlike the references below.
inline const Pair grey{theme::textSecondary, theme::neutralFill};
inline const Pair blue{theme::primary, QColor(0xFFEAF1FFu)};
inline const Pair gold{QColor(0xFFB8860Bu), QColor(0xFFFFF3C4u)};
inline const Pair violet{QColor(0xFF7A5CFFu), QColor(0xFFEFEAFFu)};

inline const QColor& priorityLow = theme::textHint;
inline const QColor& unreadDot = theme::primary;
inline const QColor& link = theme::primary;

inline const QColor cardFill{0xFFFFFFFFu};
inline const QColor cardBorder{0xFFE6EBF1u};
inline const QColor cardHover{0xFFF7F9FCu};
inline const QColor chipFill{0xFFF2F5F9u};
inline const QColor& chipLabel = theme::textHint;
inline const QColor chipValue{0xFF33414Fu};
inline const QColor segmentTrack{0xFFEEF1F5u};
inline const QColor& segmentIdle = theme::textSecondary;
inline const QColor& segmentSelected = theme::textPrimary;
inline const QColor columnFill{0xFFF5F7FAu};
// Aliases the red pair's text, so failures read in the red tag's colour.
inline const QColor& failureText = red.text;
inline const QColor approvePressed{0xFF146139u};
inline const QColor rejectPressed{0xFFFBD9D9u};

} // namespace torvane::panel_colors
