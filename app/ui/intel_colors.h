/*
 * Fixed colours of the intelligence panel, one constant per role, shared by its widgets through
 * this header; being inline, each constant is a single object in the whole program.
 */
#pragma once

#include <QColor>

namespace torvane::intel_colors {

// The intelligence panel: category pills, sentiment and impact pills, the unread stripe.
inline const QColor background{0xFFF5F6FAu};
inline const QColor card{0xFFFFFFFFu};
inline const QColor cardEdge{0xFFE6E8EEu};
inline const QColor accent{0xFF3B6CFFu}; // the unread stripe, the selected chip, links
inline const QColor chipFill{0xFFF0F2F5u};
inline const QColor chipText{0xFF5B6B7Bu};
inline const QColor unreadDot{0xFFFF4D4Fu};
inline const QColor bookmarked{0xFFF0A020u};
inline const QColor notBookmarked{0xFF8A94A6u};
inline const QColor pillText{0xFFFFFFFFu};

// The three category pills' colours.
inline const QColor categoryPublic{0xFFFF7A45u};
inline const QColor categoryCompetitor{0xFF9254DEu};
inline const QColor categoryIndustry{0xFF13C2C2u};

// Sentiment and impact pills come in pairs: a text colour and the fill drawn behind it.
inline const QColor positiveText{0xFF2DA44Eu};
inline const QColor positiveFill{0xFFE6F7EDu};
inline const QColor negativeText{0xFFCF1322u};
inline const QColor negativeFill{0xFFFFF1F0u};
inline const QColor neutralText{0xFF8A94A6u};
inline const QColor neutralFill{0xFFF2F3F5u};
inline const QColor mediumText{0xFFFA8C16u};
inline const QColor mediumFill{0xFFFFF7E6u};

} // namespace torvane::intel_colors
