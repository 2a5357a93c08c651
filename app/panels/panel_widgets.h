#pragma once

#include "panels/panel_looks.h"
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

// Text wrapped over at most `maxLines` lines, the last one cut with an ellipsis when the text
// goes on. Painted, so never read as rich text; its height follows its width.
class ElidedLabel : public QWidget {
    Q_OBJECT
public:
    ElidedLabel(QString text, int maxLines, const QFont& font, const QColor& color,
                QWidget* parent = nullptr);

    const QString& text() const { return text_; }
    // Whether the text did not fit in its lines at the present width.
    bool isElided() const;

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    struct Lines {
        QStringList texts; // the lines as drawn, the last one elided when needed
        bool elided = false;
    };
    // The lines at `width`, laid out once per width: layouts ask for every card's height
    // again whenever the list changes.
    const Lines& layoutLines(int width) const;

    QString text_;
    int maxLines_;
    QColor color_;
    mutable int linesWidth_ = -1;
    mutable Lines lines_;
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
