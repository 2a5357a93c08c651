#include "ui/layout_clearing.h"

#include <QLayout>
#include <QWidget>

namespace torvane {

namespace {

void clearInto(QLayout* layout, QWidget* view) {
    while (QLayoutItem* item = layout->takeAt(0)) {
        if (QWidget* widget = item->widget()) {
            keepFocusIn(view, widget);
            widget->hide();
            widget->setParent(nullptr);
            widget->deleteLater();
        } else if (QLayout* inner = item->layout()) {
            // Its widgets are children of the outer layout's widget, not of the layout.
            clearInto(inner, view);
        }
        delete item;
    }
}

} // namespace

void keepFocusIn(QWidget* view, QWidget* leaving) {
    if (!view || !leaving)
        return;
    // The window's focus widget, also while the window is not active: it gets the focus back
    // when the window is activated again.
    QWidget* focused = leaving->window()->focusWidget();
    if (!focused || (focused != leaving && !leaving->isAncestorOf(focused)))
        return;
    // The view itself takes it (widgets that take no focus by the keyboard may still hold
    // it); a disabled view gives it to its nearest enabled ancestor.
    for (QWidget* target = view; target; target = target->parentWidget()) {
        if (target->isEnabled() && target != leaving && !leaving->isAncestorOf(target)) {
            target->setFocus(Qt::OtherFocusReason);
            return;
        }
    }
}

void setVisibleIn(QWidget* view, QWidget* widget, bool visible) {
    if (!visible)
        keepFocusIn(view, widget);
    widget->setVisible(visible);
}

void setEnabledIn(QWidget* view, QWidget* widget, bool enabled) {
    if (!enabled)
        keepFocusIn(view, widget);
    widget->setEnabled(enabled);
}

void clearLayout(QLayout* layout) {
    clearInto(layout, layout->parentWidget());
}

} // namespace torvane
