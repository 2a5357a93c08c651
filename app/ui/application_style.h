#pragma once

#include <QProxyStyle>
#include <QString>

namespace torvane::theme {

// The application's style: the platform's, except that the controls any screen, dialog or menu
// may bring up take the theme's look when they are polished, whoever made them: scroll bars,
// menus, a combo box's open list, check boxes and radio buttons and framed text boxes. Tool
// tips and focus frames it draws itself. Each gets a style sheet of its own, filled from the
// palette; one that has a sheet already (its own, or an ancestor's that names its kind) keeps it.
// Only these few widgets pay for a style sheet: one for the whole application would put every label
// of every list through the style sheet machinery, which costs the start of a full workbench a
// third more time.
class ApplicationStyle : public QProxyStyle {
    Q_OBJECT
public:
    ApplicationStyle();
    void polish(QWidget* widget) override;
    using QProxyStyle::polish;
    // Tool tips white with the divider's edge; a themed ring for a button's focus, none for a
    // list's current row (its selection shows it).
    void drawPrimitive(PrimitiveElement element, const QStyleOption* option, QPainter* painter,
                       const QWidget* widget = nullptr) const override;
    int pixelMetric(PixelMetric metric, const QStyleOption* option = nullptr,
                    const QWidget* widget = nullptr) const override;
};

// The style sheet that polish() gives a widget of one of those kinds; empty for any other.
QString lookOf(const QWidget* widget);

// Makes ApplicationStyle the application's style unless it is already (setting a style again
// polishes every widget again). Needs a QApplication.
void installApplicationStyle();

} // namespace torvane::theme
