#include "ui/theme.h"

#include "ui/application_style.h"

#include <QApplication>
#include <QFontDatabase>
#include <QFontInfo>
#include <QFontMetricsF>
#include <QPalette>
#include <QStringList>
#include <QToolTip>
#include <QWidget>

namespace torvane::theme {

namespace {

// Fixed fonts of Debian's font packages, then those of macOS and Windows: where to look when
// the system's fixed font is not drawn with fixed advances.
const QStringList& knownMonospaceFamilies() {
    static const QStringList families = {QStringLiteral("DejaVu Sans Mono"),
                                         QStringLiteral("Liberation Mono"),
                                         QStringLiteral("Noto Sans Mono"),
                                         QStringLiteral("Noto Mono"),
                                         QStringLiteral("Ubuntu Mono"),
                                         QStringLiteral("Hack"),
                                         QStringLiteral("FreeMono"),
                                         QStringLiteral("SF Mono"),
                                         QStringLiteral("Menlo"),
                                         QStringLiteral("Consolas")};
    return families;
}

// Large enough that hinting cannot round unequal advances to one pixel value.
constexpr int kProbePixels = 40;

bool drawsFixedPitch(const QFont& font) {
    const QFontMetricsF metrics(font);
    const qreal advance = metrics.horizontalAdvance(QLatin1Char('M'));
    if (advance <= 0)
        return false;
    for (const QChar c : QStringLiteral("il.0W_"))
        if (!qFuzzyCompare(metrics.horizontalAdvance(c), advance))
            return false;
    return true;
}

bool familyDrawsFixedPitch(const QString& family) {
    if (!QFontDatabase::hasFamily(family))
        return false;
    QFont candidate;
    candidate.setFamilies({family});
    candidate.setPixelSize(kProbePixels);
    return drawsFixedPitch(candidate);
}

QString chooseMonospaceFamily() {
    QFont system = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    system.setPixelSize(kProbePixels);
    if (drawsFixedPitch(system))
        return QFontInfo(system).family();
    for (const QString& family : knownMonospaceFamilies())
        if (familyDrawsFixedPitch(family))
            return family;
    for (const QString& family : QFontDatabase::families())
        if (QFontDatabase::isFixedPitch(family) && familyDrawsFixedPitch(family))
            return family;
    // Nothing installed draws fixed advances: the system's choice is still the closest.
    return QFontInfo(system).family();
}

// "Noto Sans CJK SC" is what Linux machines carry in place of the macOS fonts.
const QStringList& textFamilies() {
    static const QStringList families = {
        QStringLiteral("NotoSansSC"), QStringLiteral("Noto Sans CJK SC"),
        QStringLiteral("PingFang SC"), QStringLiteral("Microsoft YaHei"),
        QStringLiteral("微软雅黑")};
    return families;
}

const QStringList& emojiFamilies() {
    static const QStringList families = {QStringLiteral("Noto Color Emoji"),
                                         QStringLiteral("Apple Color Emoji"),
                                         QStringLiteral("Segoe UI Emoji")};
    return families;
}

} // namespace

QFont font(int pixelSize, QFont::Weight weight) {
    QFont f;
    // The colour emoji come right after the text families: Qt 6.4 ignores the emoji variation
    // selector, and the system's fallback draws a symbol such as "ℹ️" from whatever text font
    // has it.
    static const QStringList families = textFamilies() + emojiFamilies();
    f.setFamilies(families);
    f.setPixelSize(pixelSize);
    f.setWeight(weight);
    return f;
}

QFont emojiFont(int pixelSize) {
    static const QStringList families = emojiFamilies() + textFamilies();
    QFont f = font(pixelSize);
    f.setFamilies(families);
    return f;
}

QFont monospaceFont(int pixelSize) {
    static const QString family = chooseMonospaceFamily();
    QFont f;
    f.setFamilies({family});
    // Where the family lacks a glyph, the fallback is a fixed font too.
    f.setStyleHint(QFont::TypeWriter);
    f.setFixedPitch(true);
    f.setPixelSize(pixelSize);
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

void setTextColor(QWidget* widget, const QColor& color) {
    QPalette palette = widget->palette();
    palette.setColor(QPalette::WindowText, color);
    palette.setColor(QPalette::Text, color);
    widget->setPalette(palette);
}

void setFill(QWidget* widget, const QColor& color) {
    QPalette palette = widget->palette();
    palette.setColor(QPalette::Window, color);
    widget->setPalette(palette);
    widget->setAutoFillBackground(true);
}

void apply(QWidget* root) {
    // First: a new application style brings its own palette.
    installApplicationStyle();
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
    palette.setColor(QPalette::ToolTipBase, Qt::white);
    palette.setColor(QPalette::ToolTipText, textPrimary);
    root->setPalette(palette);
    root->setAutoFillBackground(true);
    root->setFont(font(14));
    // Dialogs, menus and message boxes are windows of their own and inherit nothing from the
    // root: they take the application's font and palette.
    QApplication::setPalette(palette);
    // A tip takes the tips' own palette, not the application's.
    QToolTip::setPalette(palette);
    QApplication::setFont(font(14));
}

} // namespace torvane::theme
