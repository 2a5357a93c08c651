/*
 * Puts the root view into the host controller's layout and hooks the open-file channel reader,
 * owned by the controller, to its messenger.
 */
#include "main.h"

#include "embedding/app_view_controller.h"
#include "open_file_handler.h"
#include "torvane_desktop_app.h"

#include <QLayout>

namespace torvane {

void runApp(AppViewController& controller) {
    auto* openFiles = new OpenFileHandler(&controller);
    auto* root = new TorvaneDesktopApp(openFiles, &controller);
    controller.layout()->addWidget(root);
    openFiles->install(controller.messenger());
}

} // namespace torvane
