#pragma once

#include "panels/panel_looks.h"
#include "ui/elided_line.h"
#include "ui/elided_text.h"
#include "workbench/chat_list/chat_widgets.h"

#include <QColor>
#include <QFont>
#include <QLabel>
#include <QString>
#include <QWidget>

class QPushButton;
class QScrollArea;
class QVBoxLayout;

namespace torvane {

// Small widgets shared by the collaboration panels. Every text they show may come from the
// server and is drawn as plain text.

// A small rounded label in a tag's colours.
QLabel* statusTag(const TagLook& look);

// "label  value" on a rounded grey chip: the label small and grey, the value darker and
// semi-bold. Its accessible name holds the whole text (tests read it).
QWidget* metaChip(const QString& label, const QString& value);

// One line of plain text in a colour, cut with "…" to the width it gets.
ElidedLine* lineLabel(const QString& text, int pixelSize, QFont::Weight weight,
                      const QColor& color);

// A rounded counter ("<n> 条") beside a title.
QLabel* pill(const QString& text);

// Buttons in a colour: a flat text button, a filled one and an outlined one.
QPushButton* textButton(const QString& text, const QColor& color);
QPushButton* filledButton(const QString& text, const QColor& color, const QColor& pressed);
QPushButton* outlinedButton(const QString& text, const QColor& color, const QColor& pressed);

// The scrolling body of a detail dialog: a frameless area, scrolled only up and down, around
// a column of sections (12 px apart, room for the scroll bar on the right).
struct ScrollColumn {
    QScrollArea* scroll;
    QVBoxLayout* column;
};
ScrollColumn scrollColumn(const QString& objectName);

// The summary card at the head of a detail dialog, with its column (8 px apart).
struct CardColumn {
    CardFrame* card;
    QVBoxLayout* column;
};
CardColumn summaryCard(const QString& objectName);

// The panels' elided text: a font and a fixed colour given once, up to 480 px wide in its
// size hint.
class ElidedLabel : public ElidedText {
    Q_OBJECT
public:
    ElidedLabel(const QString& text, int maxLines, const QFont& font, const QColor& color,
                QWidget* parent = nullptr);
};

// A card that reacts to a click on itself: buttons inside it take their own clicks, so a
// press on them never reaches the card.
class ClickableCard : public CardFrame {
    Q_OBJECT
public:
    explicit ClickableCard(bool clickable, QWidget* parent = nullptr);

signals:
    void clicked();

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    bool clickable_;
    bool pressed_ = false;
};

} // namespace torvane
