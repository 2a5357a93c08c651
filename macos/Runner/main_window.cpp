#include "main_window.h"

#include "embedding/app_view_controller.h"
#include "generated_plugin_registrant.h"

namespace torvane {

MainWindow::MainWindow(QWidget* parent)
    : QMainWindow(parent) {
    // The size and place the window was given survive hosting the controller.
    registerGeneratedPlugins();
    resize(1280, 820);
    const QRect frame = geometry();
    controller_ = new AppViewController(this);
    setCentralWidget(controller_);
    setGeometry(frame);
}

void MainWindow::bringToFront() {
    if (isMinimized())
        setWindowState((windowState() & ~Qt::WindowMinimized) | Qt::WindowActive);
    show();
    raise();
    activateWindow();
}

} // namespace torvane
