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

private:
    AppViewController* controller_;
};

} // namespace torvane
