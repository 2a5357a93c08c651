/*
 * Builds style sheets for buttons and input fields from theme colours, and applies them together
 * with matching fonts. button() creates a push button and hands it to setLook(), which picks a
 * sheet for each ButtonLook through buttonSheet(). The secondary and danger looks share
 * boxedSheet(). Fields, spin boxes and combo boxes share fieldFrame(), with extra rules appended
 * for the spin buttons and the drop-down. Each call replaces the widget's whole style sheet.
 */
#include "ui/controls.h"

#include "ui/theme.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QAbstractSpinBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>

namespace torvane::controls {

namespace {

// A white box with a thin border: the secondary look, and the danger look in red.
// `states` go before the disabled state's rule, which wins over them.
QString boxedSheet(const QColor& text, const QColor& border, const QColor& hover,
                   const QString& states = {}) {
    // The rules have equal specificity, so the later rule wins. With the disabled rule placed
    // last, a checked and disabled secondary button shows the muted fill, not the selected one.
    return theme::styleSheet(
               QStringLiteral("QAbstractButton { background: white; color: %1;"
                              " border: 1px solid %2; border-radius: 8px; padding: 6px 16px; }"
                              "QAbstractButton:hover { background: %3; }"),
               {text, border, hover}) +
           states +
           theme::styleSheet(QStringLiteral("QAbstractButton:disabled { background: %1;"
                                            " color: %2; border-color: %1; }"),
                             {theme::mutedFill, theme::textMuted});
}

QString buttonSheet(ButtonLook look) {
    switch (look) {
    case ButtonLook::primary:
        // A disabled primary button uses the muted fill as its text colour on the primaryDisabled
        // background.
        return theme::styleSheet(
            QStringLiteral("QAbstractButton { background: %1; color: white; border: none;"
                           " border-radius: 8px; padding: 7px 18px; }"
                           "QAbstractButton:hover { background: %2; }"
                           "QAbstractButton:disabled { background: %3; color: %4; }"),
            {theme::primary, theme::primaryHover, theme::primaryDisabled, theme::mutedFill});
    case ButtonLook::secondary:
        return boxedSheet(theme::textPrimary, theme::divider, theme::mutedFill,
                          theme::styleSheet(QStringLiteral("QAbstractButton:checked {"
                                                           " background: %1; color: %2;"
                                                           " border-color: %2; }"),
                                            {theme::selectedFill, theme::primary}));
    case ButtonLook::danger:
        return boxedSheet(theme::danger, theme::dangerBorder, theme::dangerFill);
    case ButtonLook::icon:
        return theme::styleSheet(
            QStringLiteral("QAbstractButton { background: transparent; color: %1; border: none;"
                           " border-radius: 8px; padding: 6px; }"
                           "QAbstractButton:hover { background: %2; }"
                           "QAbstractButton:disabled { color: %3; }"),
            {theme::textPrimary, theme::mutedFill, theme::textMuted});
    case ButtonLook::text:
        break;
    }
    // Reached by ButtonLook::text and by any value that no case returns for: a transparent button
    // in the primary colour, tinted with the selection fill on hover.
    return theme::styleSheet(
        QStringLiteral("QAbstractButton { background: transparent; color: %1; border: none;"
                       " border-radius: 6px; padding: 4px 8px; }"
                       "QAbstractButton:hover { background: %2; }"
                       "QAbstractButton:disabled { background: transparent; color: %3; }"),
        {theme::primary, theme::selectedFill, theme::textMuted});
}

// The frame of fields, spin boxes and combo boxes; `kind` is the class the rules name.
QString fieldFrame(const QString& kind) {
    // The .arg call fills the two lowest placeholders still present, %5 with kind and %6 with the
    // muted colour. So %1 to %4 must be used up by the list before it.
    return theme::styleSheet(
               QStringLiteral("%5 { background: white; color: %1; border: 1px solid %2;"
                              " border-radius: 8px; padding: 6px 10px; }"
                              "%5:focus { border-color: %3; }"
                              "%5:disabled { background: %4; color: %6; }"),
               {theme::textPrimary, theme::divider, theme::primary, theme::mutedFill})
        .arg(kind, theme::cssColor(theme::textMuted));
}

// Up to 16 rows show without scrolling; a list of 17 items scrolls.
constexpr int kComboRows = 16;

} // namespace

QPushButton* button(const QString& text, ButtonLook look, QWidget* parent) {
    auto* b = new QPushButton(text, parent);
    // In a dialog, a focused auto-default button becomes the one that Enter presses; this keeps
    // that from happening.
    b->setAutoDefault(false);
    setLook(b, look);
    return b;
}

void setLook(QAbstractButton* button, ButtonLook look) {
    // The icon look gets size 13 and every other look gets 14. Only the primary look is demi-bold.
    button->setFont(theme::font(look == ButtonLook::icon ? 13 : 14,
                                look == ButtonLook::primary ? QFont::DemiBold : QFont::Normal));
    button->setCursor(Qt::PointingHandCursor);
    // This replaces any earlier sheet, so calling setLook again switches the look completely.
    button->setStyleSheet(buttonSheet(look));
}

void styleField(QLineEdit* field) {
    field->setFont(theme::font(14));
    field->setStyleSheet(fieldFrame(QStringLiteral("QLineEdit")));
}

void styleSpinBox(QAbstractSpinBox* box) {
    box->setFont(theme::font(14));
    // The appended padding-right of 22px comes after the frame's rule, so it overrides the frame's
    // 10px right padding. This leaves room for the 20px spin buttons at the right edge.
    box->setStyleSheet(
        fieldFrame(QStringLiteral("QAbstractSpinBox")) +
        theme::styleSheet(
            QStringLiteral("QAbstractSpinBox { padding-right: 22px; }"
                           "QAbstractSpinBox::up-button, QAbstractSpinBox::down-button {"
                           " subcontrol-origin: border; width: 20px; border: none;"
                           " background: transparent; }"
                           "QAbstractSpinBox::up-button { subcontrol-position: top right; }"
                           "QAbstractSpinBox::down-button { subcontrol-position: bottom right; }"
                           "QAbstractSpinBox::up-button:hover,"
                           " QAbstractSpinBox::down-button:hover { background: %1; }"
                           "QAbstractSpinBox::up-arrow { image: url(:/icons/chevron_up.svg);"
                           " width: 12px; height: 12px; }"
                           "QAbstractSpinBox::down-arrow { image: url(:/icons/chevron_down.svg);"
                           " width: 12px; height: 12px; }"),
            {theme::mutedFill}));
}

void styleComboBox(QComboBox* box) {
    box->setFont(theme::font(14));
    // The lists of the client's choices (grades, tracks) show whole; a longer one shows its
    // scroll bar (Qt hides the bar of a list that drops down).
    box->setMaxVisibleItems(kComboRows);
    box->view()->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    // The 28px right padding leaves room for the 24px drop-down area holding the arrow.
    box->setStyleSheet(
        fieldFrame(QStringLiteral("QComboBox")) +
        // A list that drops down under the box, not one laid over it with arrows to scroll.
        QStringLiteral("QComboBox { padding-right: 28px; combobox-popup: 0; }"
                       "QComboBox::drop-down { subcontrol-origin: padding;"
                       " subcontrol-position: center right; width: 24px; border: none; }"
                       "QComboBox::down-arrow { image: url(:/icons/chevron_down.svg);"
                       " width: 14px; height: 14px; }"));
}

} // namespace torvane::controls
