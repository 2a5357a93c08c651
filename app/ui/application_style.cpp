#include "ui/application_style.h"

#include "ui/theme.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QAbstractScrollArea>
#include <QApplication>
#include <QCheckBox>
#include <QFrame>
#include <QMenu>
#include <QPainter>
#include <QPlainTextEdit>
#include <QRadioButton>
#include <QScrollBar>
#include <QTextEdit>

namespace torvane::theme {

namespace {

// A thin rounded handle without arrows on a transparent track: what is behind the bar shows,
// the area's page or box.
QString scrollBarLook() {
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
                       "QScrollBar::add-page, QScrollBar::sub-page { background: none; }"),
        {scrollHandle, scrollHandleHover});
}

// A menu: white, the row under the pointer in the selection's blue.
QString menuLook() {
    return styleSheet(
        QStringLiteral("QMenu { background: white; color: %1; border: 1px solid %2;"
                       " padding: 6px 0; }"
                       "QMenu::item { padding: 8px 28px 8px 16px; background: transparent; }"
                       "QMenu::item:selected { background: %3; color: %4; }"
                       "QMenu::item:disabled { color: %5; }"
                       "QMenu::separator { height: 1px; background: %2; margin: 4px 0; }"),
        {textPrimary, divider, selectedFill, primary, textMuted});
}

// A combo box's open list, on the window that holds it.
QString popupLook() {
    return styleSheet(
        QStringLiteral("QComboBoxPrivateContainer { background: white; border: 1px solid %2; }"
                       "QAbstractItemView { background: white; color: %1; border: none;"
                       " selection-background-color: %3; selection-color: %4; outline: none;"
                       " padding: 4px 6px; }"
                       "QAbstractItemView::item { min-height: 28px; padding: 0 6px;"
                       " border-radius: 6px; }"
                       "QAbstractItemView::item:selected { background: %3; color: %4; }"),
        {textPrimary, divider, selectedFill, primary});
}

// The box or ring of a check box or radio button, filled when chosen. The sizes count the
// border: a chosen ring is a thick border around a small white dot.
QString choiceLook() {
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

// A text box of several lines in the field's look.
QString textBoxLook() {
    return styleSheet(
        QStringLiteral("QAbstractScrollArea { background: white; color: %1; border: 1px solid"
                       " %2; border-radius: 8px; padding: 6px 10px; }"
                       "QAbstractScrollArea:focus { border-color: %3; }"
                       "QAbstractScrollArea:disabled { background: %4; color: %5; }"),
        {textPrimary, divider, primary, mutedFill, textMuted});
}

// Only a framed one: a frameless box (a log, a message's text) shows its text alone.
bool isFramedTextBox(const QWidget* widget) {
    const auto* box = qobject_cast<const QAbstractScrollArea*>(widget);
    return box &&
           (qobject_cast<const QPlainTextEdit*>(box) || qobject_cast<const QTextEdit*>(box)) &&
           box->frameShape() != QFrame::NoFrame;
}

// The kind a screen's own style sheet would name for this widget, when it is one of ours.
const char* kindOf(const QWidget* widget) {
    if (qobject_cast<const QScrollBar*>(widget))
        return "QScrollBar";
    if (qobject_cast<const QMenu*>(widget))
        return "QMenu";
    if (widget->inherits("QComboBoxPrivateContainer"))
        return "QAbstractItemView";
    if (qobject_cast<const QCheckBox*>(widget))
        return "QCheckBox";
    if (qobject_cast<const QRadioButton*>(widget))
        return "QRadioButton";
    if (isFramedTextBox(widget))
        return qobject_cast<const QPlainTextEdit*>(widget) ? "QPlainTextEdit" : "QTextEdit";
    return nullptr;
}

} // namespace

QString lookOf(const QWidget* widget) {
    const char* kind = kindOf(widget);
    if (!kind)
        return {};
    const QLatin1String name(kind);
    if (name == QLatin1String("QScrollBar"))
        return scrollBarLook();
    if (name == QLatin1String("QMenu"))
        return menuLook();
    if (name == QLatin1String("QAbstractItemView"))
        return popupLook();
    if (name == QLatin1String("QCheckBox") || name == QLatin1String("QRadioButton"))
        return choiceLook();
    return textBoxLook();
}

ApplicationStyle::ApplicationStyle() = default;

void ApplicationStyle::polish(QWidget* widget) {
    QProxyStyle::polish(widget);
    // Setting the sheet polishes the widget again, through here: it has a sheet by then.
    if (!widget->styleSheet().isEmpty())
        return;
    const char* kind = kindOf(widget);
    if (!kind)
        return;
    // A screen that styles this kind itself keeps its look.
    for (const QWidget* w = widget->parentWidget(); w; w = w->parentWidget()) {
        if (w->styleSheet().contains(QLatin1String(kind)))
            return;
    }
    widget->setStyleSheet(lookOf(widget));
}

void ApplicationStyle::drawPrimitive(PrimitiveElement element, const QStyleOption* option,
                                     QPainter* painter, const QWidget* widget) const {
    if (element == PE_PanelTipLabel) {
        // A style sheet cannot reach a tip: Qt gives it a sheet of its own as it shows it.
        painter->fillRect(option->rect, white);
        painter->setPen(divider);
        painter->drawRect(option->rect.adjusted(0, 0, -1, -1));
        return;
    }
    if (element == PE_FrameFocusRect) {
        // A list's current row shows by its selection's fill; the platform's frame around it
        // would draw a second highlight.
        if (widget && (qobject_cast<const QAbstractItemView*>(widget) ||
                       qobject_cast<const QAbstractItemView*>(widget->parentWidget())))
            return;
        if (const auto* button = qobject_cast<const QAbstractButton*>(widget)) {
            // Only once the keyboard moves the focus, or a window opens with it on a button.
            if (!(option->state & State_KeyboardFocusChange))
                return;
            painter->save();
            painter->setRenderHint(QPainter::Antialiasing);
            painter->setBrush(Qt::NoBrush);
            painter->setPen(QPen(withAlpha(primary, 160), 2));
            painter->drawRoundedRect(QRectF(button->rect()).adjusted(1, 1, -1, -1), 8, 8);
            painter->restore();
            return;
        }
    }
    QProxyStyle::drawPrimitive(element, option, painter, widget);
}

int ApplicationStyle::pixelMetric(PixelMetric metric, const QStyleOption* option,
                                  const QWidget* widget) const {
    // The room around a tip's text.
    if (metric == PM_ToolTipLabelFrameWidth)
        return 5;
    return QProxyStyle::pixelMetric(metric, option, widget);
}

void installApplicationStyle() {
    if (qApp && !qobject_cast<ApplicationStyle*>(QApplication::style()))
        QApplication::setStyle(new ApplicationStyle);
}

} // namespace torvane::theme
