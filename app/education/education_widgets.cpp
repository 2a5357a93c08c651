#include "education/education_widgets.h"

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

QLabel* chipLabel(const QString& text, const QColor& fill, const QColor& textColour) {
    QLabel* label = plainLabel(text, 12, QFont::Normal, false);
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
