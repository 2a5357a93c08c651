#pragma once

#include "ui/theme.h"

#include <QColor>

namespace torvane::reception_colors {

// The reception desk: its grounds, the selected queue row, the waiting-count pill, the lead
// status outlines and the three kinds of transcript bubble.
inline const QColor background{0xFFF5F6FAu};
inline const QColor pane{0xFFFFFFFFu};
inline const QColor paneEdge{0xFFE6E8EEu};
inline const QColor selectedRow{0xFFD2E4F9u};
inline const QColor selectedTitle{0xFF0C447Cu};
inline const QColor countPill{0xFFE5484Du};
inline const QColor pillText{0xFFFFFFFFu};
inline const QColor avatarFill{0xFFE8EEFFu};
inline const QColor scopeFill{0xFFF0F2F5u};

inline const QColor leadNew{0xFF9E9E9Eu};
inline const QColor leadEngaged{0xFF1565C0u};
inline const QColor leadQualified{0xFF2E7D32u};
inline const QColor leadHot{0xFFD84315u};
inline const QColor leadTransferred{0xFFEF6C00u};
inline const QColor leadResolved{0xFF2E7D32u};
inline const QColor leadOther{0xFF5A6472u};

inline const QColor visitorFill{0xFFFFFFFFu};
inline const QColor visitorText{0xFF1F2D3Du};
inline const QColor colleagueFill = theme::primary; // #2F6DF6
inline const QColor colleagueText{0xFFFFFFFFu};
inline const QColor aiFill{0xFFE8EEFFu};
inline const QColor aiText{0xFF5B6B7Bu};

} // namespace torvane::reception_colors
