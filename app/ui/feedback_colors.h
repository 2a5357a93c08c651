#pragma once

#include <QColor>

namespace torvane::feedback_colors {

// The help and feedback chat: its ground, the three kinds of bubble and the banner strip.
inline const QColor background{0xFFF5F7FAu};
inline const QColor header{0xFFFFFFFFu};
inline const QColor userBubble{0xFF2F6DF6u};
inline const QColor userText{0xFFFFFFFFu};
inline const QColor userCaption(255, 255, 255, 190);
inline const QColor assistantBubble{0xFFFFFFFFu};
inline const QColor assistantRule{0xFFE6EBF1u};
inline const QColor humanBubble{0xFFE8EEFFu};
inline const QColor bannerText{0xFF8A5A00u};
inline const QColor bannerFill{0xFFFFF7E6u};
inline const QColor tileFill{0xFFF2F5F9u};

} // namespace torvane::feedback_colors
