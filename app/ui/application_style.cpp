#include "ui/application_style.h"

#include "ui/theme.h"

#include <QApplication>

namespace torvane::theme {

namespace {

// A thin rounded handle without arrows on a transparent track: what is behind the bar shows,
// the area's page or box.
QString scrollBars() {
    return styleSheet(
        QStringLiteral("QScrollBar:vertical { background: transparent; width: 10px; margin: 0;"
                       " border: none; }"
                       "QScrollBar:horizontal { background: transparent; height: 10px;"
                       " margin: 0; border: none; }"
                       "QScrollBar::handle:vertical { background: %1; border-radius: 3px;"
                       " min-height: 32px; margin: 2px; }"
                       "QScrollBar::handle:horizontal { background: %1; border-radius: 3px;"
                       " min-width: 32px; margin: 2px; }"
                       "QScrollBar::handle:hover, QScrollBar::handle:pressed { background: %2; }"
                       "QScrollBar::add-line, QScrollBar::sub-line { width: 0; height: 0;"
                       " border: none; background: none; }"
                       "QScrollBar::add-page, QScrollBar::sub-page { background: none; }"
                       "QAbstractScrollArea::corner { background: transparent; border: none; }"),
        {scrollHandle, scrollHandleHover});
}

// Menus and a combo box's open list: white, the row under the pointer in the selection's blue.
QString menus() {
    return styleSheet(
        QStringLiteral("QMenu { background: white; color: %1; border: 1px solid %2;"
                       " padding: 6px 0; }"
                       "QMenu::item { padding: 8px 28px 8px 16px; background: transparent; }"
                       "QMenu::item:selected { background: %3; color: %4; }"
                       "QMenu::item:disabled { color: %5; }"
                       "QMenu::separator { height: 1px; background: %2; margin: 4px 0; }"
                       "QComboBoxPrivateContainer { background: white; border: 1px solid %2; }"
                       "QComboBox QAbstractItemView { background: white; color: %1;"
                       " border: none; selection-background-color: %3; selection-color: %4;"
                       " outline: none; padding: 4px 0; }"
                       "QComboBox QAbstractItemView::item { min-height: 28px; padding: 0 10px; }"
                       "QToolTip { background: white; color: %1; border: 1px solid %2;"
                       " border-radius: 6px; padding: 4px 8px; }"),
        {textPrimary, divider, selectedFill, primary, textMuted});
}

// The box or ring of a check box or radio button, filled when chosen. The sizes count the
// border: a chosen ring is a thick border around a small white dot.
QString choices() {
    return styleSheet(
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
        {scrollHandleHover, primary, mutedFill, divider, primaryDisabled});
}

// A text box of several lines in the field's look. Only framed ones: a frameless box (a log,
// a message's text) shows its text alone.
QString textBoxes() {
    return styleSheet(
        QStringLiteral("QPlainTextEdit[frameShape=\"StyledPanel\"],"
                       " QTextEdit[frameShape=\"StyledPanel\"] { background: white; color: %1;"
                       " border: 1px solid %2; border-radius: 8px; padding: 6px 10px; }"
                       "QPlainTextEdit[frameShape=\"StyledPanel\"]:focus,"
                       " QTextEdit[frameShape=\"StyledPanel\"]:focus { border-color: %3; }"
                       "QPlainTextEdit[frameShape=\"StyledPanel\"]:disabled,"
                       " QTextEdit[frameShape=\"StyledPanel\"]:disabled { background: %4;"
                       " color: %5; }"),
        {textPrimary, divider, primary, mutedFill, textMuted});
}

} // namespace

QString applicationStyleSheet() {
    return scrollBars() + menus() + choices() + textBoxes();
}

void installApplicationStyle() {
    static const QString sheet = applicationStyleSheet();
    if (qApp && qApp->styleSheet() != sheet)
        qApp->setStyleSheet(sheet);
}

} // namespace torvane::theme
