#pragma once

#include <QColor>

namespace torvane::analyst_colors {

// The intelligence analyst chat: its button and header gradient, the bubbles.
inline const QColor gradientStart{0xFF2E5FBFu};
inline const QColor gradientEnd{0xFF4F7CFFu};
inline const QColor onGradient{0xFFFFFFFFu}; // text and icons on the gradient
inline const QColor window{0xFFFFFFFFu};
inline const QColor windowEdge{0xFFDCE3EEu};
inline const QColor conversation{0xFFF5F7FBu}; // behind the bubbles
inline const QColor userBubble{0xFF3B6AE8u};
inline const QColor userText{0xFFFFFFFFu};
inline const QColor assistantBubble{0xFFFFFFFFu};
inline const QColor assistantEdge{0xFFE3E8EFu};
inline const QColor rowHover{0xFFF2F5F9u};
inline const QColor link{0xFF3B6CFFu};
inline const QColor shadow(20, 40, 80, 60);

} // namespace torvane::analyst_colors
