#pragma once

#include <QColor>
#include <QLabel>
#include <QString>

class QWidget;

namespace torvane {

class ElidedText;

// Small pieces the education views share. Every text they show may come from the server and
// is shown as plain text.

// The most rows (cards, entries, chips) one education view builds from a server's list; the
// rest are not shown, so that a long list costs no more than this many widgets.
inline constexpr qsizetype kMaxShownRows = 100;
// The longest question text a card shows, in UTF-16 units.
inline constexpr qsizetype kMaxStemUnits = 4000;
// The widest a card's knowledge-point chip goes before it is cut, in px.
inline constexpr int kMaxChipWidth = 260;

// A label of plain text, wrapped unless `wrap` is false, in `pixelSize` and `weight`.
QLabel* plainLabel(const QString& text, int pixelSize = 13, QFont::Weight weight = QFont::Normal,
                   bool wrap = true, QWidget* parent = nullptr);
// plainLabel coloured `colour`.
QLabel* colouredLabel(const QString& text, const QColor& colour, int pixelSize = 13,
                      QFont::Weight weight = QFont::Normal);
// Plain text on at most `maxLines` lines, the last cut with "…" when the text goes on; in
// `colour` when given, else the palette's.
ElidedText* elidedLabel(const QString& text, int maxLines, int pixelSize = 13,
                        const QColor& colour = QColor());
// A small rounded chip of plain text on `fill`; with `maxWidth`, a text wider than that many
// px is cut with "…" (the whole text in its tooltip).
QLabel* chipLabel(const QString& text, const QColor& fill, const QColor& textColour,
                  int maxWidth = 0);
// chipLabel without a fixed bound: the text is cut with "…" to the width its layout gives it
// (the whole text in its tooltip), so that a long one keeps to the width of its view.
QLabel* fittingChipLabel(const QString& text, const QColor& fill, const QColor& textColour);
// Sets a label's text colour (after polish, through its style sheet).
void setLabelColour(QLabel* label, const QColor& colour);

} // namespace torvane
