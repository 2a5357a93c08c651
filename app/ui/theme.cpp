#include "ui/theme.h"

#include <QApplication>
#include <QPalette>
#include <QWidget>

namespace torvane::theme {

QFont font(int pixelSize, QFont::Weight weight) {
    QFont f;
    // "Noto Sans CJK SC" is what Linux machines carry in place of the macOS fonts.
    f.setFamilies({QStringLiteral("NotoSansSC"), QStringLiteral("Noto Sans CJK SC"),
                   QStringLiteral("PingFang SC"), QStringLiteral("Microsoft YaHei"),
                   QStringLiteral("微软雅黑")});
    f.setPixelSize(pixelSize);
    f.setWeight(weight);
    return f;
}

QString cssColor(const QColor& color) {
    if (color.alpha() == 255)
        return color.name();
    return QStringLiteral("rgba(%1, %2, %3, %4)")
        .arg(color.red())
        .arg(color.green())
        .arg(color.blue())
        .arg(color.alpha());
}

QString styleSheet(QString sheet, std::initializer_list<QColor> colours) {
    // Each arg() fills the lowest placeholder left; a colour's text holds no "%".
    for (const QColor& colour : colours)
        sheet = sheet.arg(cssColor(colour));
    return sheet;
}

void apply(QWidget* root) {
    QPalette palette = QApplication::palette();
    palette.setColor(QPalette::Window, scaffoldBackground);
    palette.setColor(QPalette::WindowText, textPrimary);
    palette.setColor(QPalette::Base, Qt::white);
    palette.setColor(QPalette::Text, textPrimary);
    palette.setColor(QPalette::Button, Qt::white);
    palette.setColor(QPalette::ButtonText, textPrimary);
    palette.setColor(QPalette::Highlight, primary);
    palette.setColor(QPalette::HighlightedText, Qt::white);
    palette.setColor(QPalette::Link, primary);
    root->setPalette(palette);
    root->setAutoFillBackground(true);
    root->setFont(font(14));
    // Dialogs, menus and message boxes are windows of their own and inherit nothing from the
    // root: they take the application's font and palette.
    QApplication::setPalette(palette);
    QApplication::setFont(font(14));
}

} // namespace torvane::theme
