#pragma once

#include <QPointer>
#include <QWidget>

class QStackedLayout;

namespace torvane {

class AppState;
class Navigator;
class OpenFileHandler;

// The root view: owns the session object, shows the splash screen until start-up has run, then
// the application frame whose navigator starts at the login screen or the workbench.
class TorvaneDesktopApp : public QWidget {
    Q_OBJECT
public:
    explicit TorvaneDesktopApp(OpenFileHandler* openFiles, QWidget* parent = nullptr);
    ~TorvaneDesktopApp() override;

    AppState& state() { return *state_; }
    Navigator* navigator() const { return navigator_; }

private:
    void scheduleRebuild();
    void rebuild();
    void showFrame();

    AppState* state_;
    OpenFileHandler* openFiles_;
    QStackedLayout* layout_;
    QWidget* splash_;
    Navigator* navigator_ = nullptr;
    QPointer<QWidget> home_; // the navigator's first screen while the root view chooses it
    bool homeIsWorkbench_ = false;
    bool rebuildScheduled_ = false;
};

} // namespace torvane
