#pragma once

#include <QColor>
#include <QFont>
#include <QString>

class QWidget;

namespace torvane::theme {

inline const QColor primary{0xFF2F6DF6u};
inline const QColor secondary{0xFF7C5CFFu};
inline const QColor scaffoldBackground{0xFFF5F7FAu};
inline const QColor appBarText{0xFF1F2D3Du};
inline const QColor divider{0xFFE6EBF1u};

inline const QString productName = QStringLiteral("澜序");
inline const QString applicationTitle = QStringLiteral("澜序 · 企业数字员工");

// The interface font with its fallbacks, at a size in logical pixels.
QFont font(int pixelSize, QFont::Weight weight = QFont::Normal);

// A colour as a style sheet writes it.
QString cssColor(const QColor& color);

// Light theme of the whole application: palette, font and the shared style sheet.
void apply(QWidget* root);

} // namespace torvane::theme
