#include "ui/controls.h"

#include "ui/theme.h"

#include <QAbstractButton>
#include <QAbstractScrollArea>
#include <QAbstractSpinBox>
#include <QComboBox>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QScrollBar>

#include <tuple>

namespace torvane::controls {

namespace {

QString buttonSheet(ButtonLook look) {
    switch (look) {
    case ButtonLook::primary:
        return theme::styleSheet(
            QStringLiteral("QAbstractButton { background: %1; color: white; border: none;"
                           " border-radius: 8px; padding: 7px 18px; }"
                           "QAbstractButton:hover { background: %2; }"
                           "QAbstractButton:disabled { background: %3; color: %4; }"),
            {theme::primary, theme::primaryHover, theme::primaryDisabled, theme::mutedFill});
    case ButtonLook::secondary:
        return theme::styleSheet(
            QStringLiteral("QAbstractButton { background: white; color: %1;"
                           " border: 1px solid %2; border-radius: 8px; padding: 6px 16px; }"
                           "QAbstractButton:hover { background: %3; }"
                           "QAbstractButton:checked { background: %5; color: %6;"
                           " border-color: %6; }"
                           "QAbstractButton:disabled { background: %3; color: %4;"
                           " border-color: %3; }"),
            {theme::textPrimary, theme::divider, theme::mutedFill, theme::textMuted,
             theme::selectedFill, theme::primary});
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
    return theme::styleSheet(
        QStringLiteral("QAbstractButton { background: transparent; color: %1; border: none;"
                       " border-radius: 6px; padding: 4px 8px; }"
                       "QAbstractButton:hover { background: %2; }"
                       "QAbstractButton:disabled { background: transparent; color: %3; }"),
        {theme::primary, theme::selectedFill, theme::textMuted});
}

// The frame of fields, spin boxes and combo boxes; `kind` is the class the rules name.
QString fieldFrame(const QString& kind) {
    return theme::styleSheet(
               QStringLiteral("%5 { background: white; color: %1; border: 1px solid %2;"
                              " border-radius: 8px; padding: 6px 10px; }"
                              "%5:focus { border-color: %3; }"
                              "%5:disabled { background: %4; color: %6; }"),
               {theme::textPrimary, theme::divider, theme::primary, theme::mutedFill})
        .arg(kind, theme::cssColor(theme::textMuted));
}

} // namespace

QPushButton* button(const QString& text, ButtonLook look, QWidget* parent) {
    auto* b = new QPushButton(text, parent);
    b->setAutoDefault(false);
    setLook(b, look);
    return b;
}

void setLook(QAbstractButton* button, ButtonLook look) {
    button->setFont(theme::font(look == ButtonLook::icon ? 13 : 14,
                                look == ButtonLook::primary ? QFont::DemiBold : QFont::Normal));
    button->setCursor(Qt::PointingHandCursor);
    button->setStyleSheet(buttonSheet(look));
}

void styleField(QLineEdit* field) {
    field->setFont(theme::font(14));
    field->setStyleSheet(fieldFrame(QStringLiteral("QLineEdit")));
}

void styleSpinBox(QAbstractSpinBox* box) {
    box->setFont(theme::font(14));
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
    box->setStyleSheet(
        fieldFrame(QStringLiteral("QComboBox")) +
        theme::styleSheet(
            QStringLiteral("QComboBox { padding-right: 28px; }"
                           "QComboBox::drop-down { subcontrol-origin: padding;"
                           " subcontrol-position: center right; width: 24px; border: none; }"
                           "QComboBox::down-arrow { image: url(:/icons/chevron_down.svg);"
                           " width: 14px; height: 14px; }"
                           "QComboBox QAbstractItemView { background: white; color: %1;"
                           " border: 1px solid %2; selection-background-color: %3;"
                           " selection-color: %4; outline: none; }"),
            {theme::textPrimary, theme::divider, theme::selectedFill, theme::primary}));
}

void styleMenu(QMenu* menu) {
    menu->setFont(theme::font(14));
    menu->setStyleSheet(theme::styleSheet(
        QStringLiteral("QMenu { background: white; color: %1; border: 1px solid %2;"
                       " padding: 6px 0; }"
                       "QMenu::item { padding: 8px 28px 8px 16px; background: transparent; }"
                       "QMenu::item:selected { background: %3; color: %4; }"
                       "QMenu::item:disabled { color: %5; }"
                       "QMenu::separator { height: 1px; background: %2; margin: 4px 0; }"),
        {theme::textPrimary, theme::divider, theme::selectedFill, theme::primary,
         theme::textMuted}));
}

void styleChoice(QAbstractButton* choice) {
    // The sizes count the border: a chosen ring is a thick border around a small white dot.
    choice->setStyleSheet(theme::styleSheet(
        QStringLiteral("QCheckBox, QRadioButton { spacing: 8px; }"
                       "QCheckBox::indicator, QRadioButton::indicator { width: 14px;"
                       " height: 14px; border: 1px solid %1; background: white; }"
                       "QCheckBox::indicator { border-radius: 4px; }"
                       "QRadioButton::indicator { border-radius: 8px; }"
                       "QCheckBox::indicator:hover, QRadioButton::indicator:hover"
                       " { border-color: %2; }"
                       "QCheckBox::indicator:checked { background: %2; border-color: %2;"
                       " image: url(:/icons/tick.svg); }"
                       "QRadioButton::indicator:checked { width: 6px; height: 6px;"
                       " border: 5px solid %2; }"
                       "QCheckBox::indicator:disabled, QRadioButton::indicator:disabled"
                       " { background: %3; border-color: %4; }"
                       "QCheckBox::indicator:checked:disabled { background: %5;"
                       " border-color: %5; }"
                       "QRadioButton::indicator:checked:disabled { background: white;"
                       " border-color: %5; }"),
        {theme::scrollHandleHover, theme::primary, theme::mutedFill, theme::divider,
         theme::primaryDisabled}));
}

void styleTextBox(QAbstractScrollArea* box) {
    box->setFont(theme::font(14));
    box->setStyleSheet(fieldFrame(QStringLiteral("QAbstractScrollArea")));
    styleScrollBars(box);
}

void styleScrollBars(QAbstractScrollArea* area) {
    styleScrollBars(area, Qt::transparent);
}

void styleScrollBars(QAbstractScrollArea* area, const QColor& track) {
    // On each bar itself: a sheet on the area would reach the widgets it scrolls. Per bar: its
    // name, its thickness, the handle's least length and the arrows' length.
    for (const auto& [bar, along, across, length, lines] :
         {std::tuple{area->verticalScrollBar(), QStringLiteral("vertical"), QStringLiteral("width"),
                     QStringLiteral("min-height"), QStringLiteral("height")},
          std::tuple{area->horizontalScrollBar(), QStringLiteral("horizontal"),
                     QStringLiteral("height"), QStringLiteral("min-width"),
                     QStringLiteral("width")}}) {
        bar->setStyleSheet(
            theme::styleSheet(
                QStringLiteral(
                    "QScrollBar:%4 { background: %1; %5: 10px; margin: 0; border: none; }"
                    "QScrollBar::handle:%4 { background: %2; border-radius: 3px; %6: 32px;"
                    " margin: 2px; }"
                    "QScrollBar::handle:%4:hover, QScrollBar::handle:%4:pressed"
                    " { background: %3; }"
                    "QScrollBar::add-line:%4, QScrollBar::sub-line:%4"
                    " { %7: 0; border: none; background: none; }"
                    "QScrollBar::add-page:%4, QScrollBar::sub-page:%4 { background: none; }"),
                {track, theme::scrollHandle, theme::scrollHandleHover})
                .arg(along, across, length, lines));
    }
}

} // namespace torvane::controls
