#include "education/education_widgets.h"

#include "ui/elided_text.h"
#include "ui/plain_tool_tip.h"
#include "ui/theme.h"

namespace torvane {

QLabel* plainLabel(const QString& text, int pixelSize, QFont::Weight weight, bool wrap,
                   QWidget* parent) {
    auto* label = new QLabel(parent);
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
    if (colour.isValid())
        label->setColor(colour);
    label->setText(text);
    return label;
}

QLabel* chipLabel(const QString& text, const QColor& fill, const QColor& textColour, int maxWidth) {
    QLabel* label = plainLabel(text, 12, QFont::Normal, false);
    // The padding of the style sheet below, 8 px each side.
    const QString shown =
        maxWidth > 0 ? label->fontMetrics().elidedText(text, Qt::ElideRight, maxWidth - 16) : text;
    if (shown != text) {
        label->setText(shown);
        setPlainToolTip(label, text);
    }
    label->setStyleSheet(
        theme::styleSheet(QStringLiteral("QLabel { background: %1; color: %2; border-radius: 8px; "
                                         "padding: 2px 8px; }"),
                          {fill, textColour}));
    return label;
}

void setLabelColour(QLabel* label, const QColor& colour) {
    label->setStyleSheet(theme::styleSheet(QStringLiteral("QLabel { color: %1; }"), {colour}));
}

} // namespace torvane
