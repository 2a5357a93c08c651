/*
 * Builds the splash view: a themed background, then a spinner above the product name in the
 * primary colour, both centred between two stretches so they sit at mid-height.
 */
#include "splash_screen.h"

#include "ui/spinner.h"
#include "ui/theme.h"

#include <QLabel>
#include <QVBoxLayout>

namespace torvane {

SplashScreen::SplashScreen(QWidget* parent)
    : QWidget(parent) {
    setObjectName(QStringLiteral("splashScreen"));
    QPalette pal = palette();
    pal.setColor(QPalette::Window, theme::scaffoldBackground);
    setPalette(pal);
    // Without auto-fill, the Window colour set above would not be painted behind the children.
    setAutoFillBackground(true);

    auto* layout = new QVBoxLayout(this);
    layout->addStretch();
    layout->addWidget(new Spinner(20, 2), 0, Qt::AlignHCenter);
    layout->addSpacing(16);
    auto* name = new QLabel(theme::productName);
    name->setFont(theme::font(18, QFont::DemiBold));
    QPalette namePal = name->palette();
    namePal.setColor(QPalette::WindowText, theme::primary);
    name->setPalette(namePal);
    layout->addWidget(name, 0, Qt::AlignHCenter);
    layout->addStretch();
}

} // namespace torvane
