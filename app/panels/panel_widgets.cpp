/*
 * Builds the panels' small widgets from the theme: each factory function returns a new widget
 * without a parent, its font, colours and a style sheet filled in through theme::styleSheet, for
 * the caller to place. The three button kinds share one private helper that sets the cursor and
 * font. ClickableCard turns a left press and release inside itself into clicked, and scrollColumn
 * and summaryCard hand back a container together with the layout its sections go into.
 */
#include "panels/panel_widgets.h"

#include "ui/theme.h"

#include <QHBoxLayout>
#include <QMouseEvent>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

namespace torvane {

QLabel* statusTag(const TagLook& look) {
    auto* tag = new QLabel(look.text);
    tag->setObjectName(QStringLiteral("statusTag"));
    tag->setTextFormat(Qt::PlainText); // an unknown task status is shown as the server sent it
    tag->setFont(theme::font(11, QFont::DemiBold));
    tag->setStyleSheet(
        theme::styleSheet(QStringLiteral("QLabel { color: %1; background: %2; border-radius: 4px; "
                                         "padding: 1px 6px; }"),
                          {look.colors.text, look.colors.fill}));
    // The fixed policy keeps the tag at its text's width instead of stretching across a row.
    tag->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    return tag;
}

QWidget* metaChip(const QString& label, const QString& value) {
    auto* chip = new QWidget;
    chip->setObjectName(QStringLiteral("metaChip"));
    // A plain QWidget paints the #metaChip background from its style sheet only with
    // WA_StyledBackground set.
    chip->setAttribute(Qt::WA_StyledBackground);
    chip->setAccessibleName(label + QStringLiteral("  ") + value);
    chip->setStyleSheet(
        theme::styleSheet(QStringLiteral("#metaChip { background: %1; border-radius: 6px; }"),
                          {theme::panel::chipFill}));
    auto* row = new QHBoxLayout(chip);
    row->setContentsMargins(8, 3, 8, 3);
    row->setSpacing(0);
    row->addWidget(
        plainLabel(label + QStringLiteral("  "), 11, QFont::Normal, theme::panel::chipLabel));
    // A long value ends in "…" at 360 px, or where the row the chip sits in ends.
    ElidedLine* shown = lineLabel(value, 12, QFont::DemiBold, theme::panel::chipValue);
    shown->setMaximumWidth(360);
    row->addWidget(shown);
    // Maximum lets the chip shrink below its hint in a narrow row, which is what lets the value
    // elide, but never grow past it.
    chip->setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Fixed);
    return chip;
}

ElidedLine* lineLabel(const QString& text, int pixelSize, QFont::Weight weight,
                      const QColor& color) {
    auto* label = new ElidedLine(text);
    label->setFont(theme::font(pixelSize, weight));
    // The style sheet carries only the colour; the font stays the one set just above.
    label->setStyleSheet(theme::styleSheet(QStringLiteral("color: %1;"), {color}));
    return label;
}

QLabel* pill(const QString& text) {
    auto* label = new QLabel(text);
    label->setObjectName(QStringLiteral("countPill"));
    label->setTextFormat(Qt::PlainText);
    label->setFont(theme::font(12, QFont::DemiBold));
    label->setStyleSheet(
        theme::styleSheet(QStringLiteral("QLabel { color: %1; background: %2; border-radius: 10px; "
                                         "padding: 2px 10px; }"),
                          {theme::panel::blue.text, theme::panel::blue.fill}));
    return label;
}

namespace {

// A button of the panels' font that points, drawn by `styleSheet`.
QPushButton* styledButton(const QString& text, const QString& styleSheet) {
    auto* button = new QPushButton(text);
    button->setCursor(Qt::PointingHandCursor);
    button->setFont(theme::font(13, QFont::DemiBold));
    button->setStyleSheet(styleSheet);
    return button;
}

} // namespace

QPushButton* textButton(const QString& text, const QColor& color) {
    return styledButton(
        text, theme::styleSheet(
                  QStringLiteral("QPushButton { color: %1; background: transparent; border: none; "
                                 "padding: 2px 8px; }"
                                 "QPushButton:hover { background: %2; border-radius: 6px; }"
                                 "QPushButton:disabled { color: %3; }"),
                  {color, theme::mutedFill, theme::textMuted}));
}

QPushButton* filledButton(const QString& text, const QColor& color, const QColor& pressed) {
    return styledButton(
        text, theme::styleSheet(
                  QStringLiteral("QPushButton { color: white; background: %1; border: none; "
                                 "border-radius: 8px; padding: 6px 18px; }"
                                 "QPushButton:pressed { background: %2; }"
                                 "QPushButton:disabled { background: %3; }"),
                  {color, pressed, theme::textMuted}));
}

QPushButton* outlinedButton(const QString& text, const QColor& color, const QColor& pressed) {
    // One pixel less padding than filledButton makes up for the 1 px border, so both kinds come
    // out the same size.
    return styledButton(
        text, theme::styleSheet(
                  QStringLiteral("QPushButton { color: %1; background: transparent; "
                                 "border: 1px solid %1; border-radius: 8px; padding: 5px 17px; }"
                                 "QPushButton:pressed { background: %2; }"
                                 "QPushButton:disabled { color: %3; border-color: %3; }"),
                  {color, pressed, theme::textMuted}));
}

// ---- ElidedLabel

ElidedLabel::ElidedLabel(const QString& text, int maxLines, const QFont& font, const QColor& color,
                         QWidget* parent)
    : ElidedText(maxLines, parent) {
    setFont(font);
    setColor(color);
    setHintWidth(480);
    setText(text);
}

// ---- ClickableCard

ClickableCard::ClickableCard(bool clickable, QWidget* parent)
    : CardFrame(CardFrame::Look{theme::panel::cardFill, theme::panel::cardBorder, 10, {}, false},
                parent)
    , clickable_(clickable) {
    // Only a clickable card shows the pointing cursor; a card that is not clickable never emits
    // clicked either, since pressed_ stays false.
    if (clickable_)
        setCursor(Qt::PointingHandCursor);
}

void ClickableCard::mousePressEvent(QMouseEvent* event) {
    // Taken anew at each press, so a press with another button or on a card that is not clickable
    // cannot complete a click.
    pressed_ = clickable_ && event->button() == Qt::LeftButton;
    CardFrame::mousePressEvent(event);
}

void ClickableCard::mouseReleaseEvent(QMouseEvent* event) {
    // A click needs the left button both at press and at release, and the release inside the card:
    // dragging off before letting go cancels it.
    const bool click = pressed_ && event->button() == Qt::LeftButton &&
                       rect().contains(event->position().toPoint());
    // Cleared before the base handler and the signal, so a handler of clicked starts from an
    // unpressed card.
    pressed_ = false;
    CardFrame::mouseReleaseEvent(event);
    // clicked comes last, after the base class has seen the release.
    if (click)
        emit clicked();
}

ScrollColumn scrollColumn(const QString& objectName) {
    auto* scroll = new QScrollArea;
    scroll->setObjectName(objectName);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto* content = new QWidget;
    // As wide as the view, whatever a section asks for: a section that wanted more would
    // widen the column past the dialog's edge, where nothing scrolls it into view.
    content->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 6, 0);
    column->setSpacing(12);
    // With widgetResizable the scroll area sizes the content to the view, which the Ignored width
    // policy then follows.
    scroll->setWidget(content);
    return {scroll, column};
}

CardColumn summaryCard(const QString& objectName) {
    auto* card = new CardFrame(
        CardFrame::Look{theme::panel::cardFill, theme::panel::cardBorder, 10, {}, false});
    card->setObjectName(objectName);
    auto* column = new QVBoxLayout(card);
    column->setContentsMargins(14, 12, 14, 12);
    column->setSpacing(8);
    return {card, column};
}

} // namespace torvane
