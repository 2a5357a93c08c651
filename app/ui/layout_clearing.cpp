#include "ui/layout_clearing.h"

#include <QLayout>
#include <QWidget>

namespace torvane {

void clearLayout(QLayout* layout) {
    while (QLayoutItem* item = layout->takeAt(0)) {
        if (QWidget* widget = item->widget()) {
            widget->hide();
            widget->setParent(nullptr);
            widget->deleteLater();
        } else if (QLayout* inner = item->layout()) {
            // Its widgets are children of the outer layout's widget, not of the layout.
            clearLayout(inner);
        }
        delete item;
    }
}

} // namespace torvane
