#pragma once

#include <QColor>
#include <QLabel>
#include <QString>

class QWidget;

namespace torvane {

// Small pieces the education views share. Every text they show may come from the server and
// is shown as plain text.

// A label of plain text, wrapped unless `wrap` is false, in `pixelSize` and `weight`.
QLabel* plainLabel(const QString& text, int pixelSize = 13, QFont::Weight weight = QFont::Normal,
                   bool wrap = true, QWidget* parent = nullptr);
// plainLabel coloured `colour`.
QLabel* colouredLabel(const QString& text, const QColor& colour, int pixelSize = 13,
                      QFont::Weight weight = QFont::Normal);
// A small rounded chip of plain text on `fill`.
QLabel* chipLabel(const QString& text, const QColor& fill, const QColor& textColour);
// Sets a label's text colour (after polish, through its style sheet).
void setLabelColour(QLabel* label, const QColor& colour);

} // namespace torvane
