/*
 * Builds the labels of the education views: plain-text labels, coloured ones, elided multi-line
 * text, and rounded chips. Chips come in two kinds: chipLabel elides once to a given width, while
 * a FittingChip keeps its full text and elides again on every resize, asking layouts for the full
 * width. Both share one style sheet from styleChip.
 */
#include "education/education_widgets.h"

#include "ui/elided_text.h"
#include "ui/plain_tool_tip.h"
#include "ui/theme.h"

#include <algorithm>

#include <QResizeEvent>

namespace torvane {

QLabel* plainLabel(const QString& text, int pixelSize, QFont::Weight weight, bool wrap,
                   QWidget* parent) {
    auto* label = new QLabel(parent);
    // Plain text format keeps server text from being read as rich text.
    label->setTextFormat(Qt::PlainText);
    label->setText(text);
    label->setWordWrap(wrap);
    label->setFont(theme::font(pixelSize, weight));
    return label;
}

QLabel* colouredLabel(const QString& text, const QColor& colour, int pixelSize,
                      QFont::Weight weight) {
    QLabel* label = plainLabel(text, pixelSize, weight);
    setLabelColour(label, colour);
    return label;
}

ElidedText* elidedLabel(const QString& text, int maxLines, int pixelSize, const QColor& colour) {
    auto* label = new ElidedText(maxLines);
    label->setFont(theme::font(pixelSize));
    // An invalid colour, the default, keeps the label's own colour.
    if (colour.isValid())
        label->setColor(colour);
    label->setText(text);
    return label;
}

namespace {

void styleChip(QLabel* label, const QColor& fill, const QColor& textColour) {
    label->setFont(theme::font(12));
    // The style sheet sets padding 8 px each side, which chipLabel subtracts when eliding.
    label->setStyleSheet(
        theme::styleSheet(QStringLiteral("QLabel { background: %1; color: %2; border-radius: 8px; "
                                         "padding: 2px 8px; }"),
                          {fill, textColour}));
}

} // namespace

QLabel* chipLabel(const QString& text, const QColor& fill, const QColor& textColour, int maxWidth) {
    QLabel* label = plainLabel(text, 12, QFont::Normal, false);
    // The padding of the style sheet, 8 px each side.
    const QString shown =
        maxWidth > 0 ? label->fontMetrics().elidedText(text, Qt::ElideRight, maxWidth - 16) : text;
    // The tooltip with the full text appears only when text was cut.
    if (shown != text) {
        label->setText(shown);
        setPlainToolTip(label, text);
    }
    styleChip(label, fill, textColour);
    return label;
}

namespace {

// A chip that asks for its whole text and shows what fits of it.
class FittingChip : public QLabel {
public:
    explicit FittingChip(const QString& text)
        : full_(text) {
        setTextFormat(Qt::PlainText);
        setText(text);
    }

    QSize sizeHint() const override {
        QSize hint = QLabel::sizeHint();
        // Adds the width the elided text lost, so a layout always asks for room for the whole
        // text.
        hint.rwidth() +=
            fontMetrics().horizontalAdvance(full_) - fontMetrics().horizontalAdvance(text());
        return hint;
    }
    QSize minimumSizeHint() const override {
        QSize least = QLabel::minimumSizeHint();
        // The chip may shrink to its padding plus an ellipsis, never above the label's own
        // minimum.
        least.setWidth(std::min(least.width(),
                                chrome() + fontMetrics().horizontalAdvance(QStringLiteral("……"))));
        return least;
    }

protected:
    void resizeEvent(QResizeEvent* event) override {
        QLabel::resizeEvent(event);
        // At or above its full width the chip shows the whole text; below, it elides to the width
        // left after the padding, never below zero.
        const QString shown =
            width() >= sizeHint().width()
                ? full_
                : fontMetrics().elidedText(full_, Qt::ElideRight, std::max(0, width() - chrome()));
        if (shown == text())
            return;
        setText(shown);
        // The tooltip is cleared once the whole text fits again.
        if (shown == full_)
            setToolTip(QString());
        else
            setPlainToolTip(this, full_);
    }

private:
    // What the style sheet puts around the text.
    int chrome() const {
        // The label's hint minus the shown text's advance is the padding and border the style
        // sheet adds.
        return QLabel::sizeHint().width() - fontMetrics().horizontalAdvance(text());
    }

    QString full_;
};

} // namespace

QLabel* fittingChipLabel(const QString& text, const QColor& fill, const QColor& textColour) {
    auto* chip = new FittingChip(text);
    styleChip(chip, fill, textColour);
    return chip;
}

void setLabelColour(QLabel* label, const QColor& colour) {
    // setStyleSheet replaces any earlier sheet of the label, so calling this on a chip drops its
    // chip style.
    label->setStyleSheet(theme::styleSheet(QStringLiteral("QLabel { color: %1; }"), {colour}));
}

} // namespace torvane
