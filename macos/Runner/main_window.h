#pragma once

#include <QMainWindow>

namespace torvane {

class AppViewController;

// The one main window: hosts the UI library's view controller.
class MainWindow : public QMainWindow {
    Q_OBJECT
public:
    explicit MainWindow(QWidget* parent = nullptr);
    AppViewController* viewController() const { return controller_; }
    // Shows the window in front of the others, restored when it was minimised (a later start
    // asked for it).
    void bringToFront();

private:
    AppViewController* controller_;
};

} // namespace torvane
