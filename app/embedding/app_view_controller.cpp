/*
 * Hosts the embedded UI: a widget with a zero-margin vertical layout, inside which runApp builds
 * the application.
 */
#include "embedding/app_view_controller.h"

#include "main.h"

#include <QVBoxLayout>

namespace torvane {

AppViewController::AppViewController(QWidget* parent)
    : QWidget(parent) {
    setMinimumSize(kMinimumSize);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    runApp(*this);
}

} // namespace torvane
