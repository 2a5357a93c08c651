#include "torvane_desktop_app.h"

#include "navigation/navigator.h"
#include "navigation/screens.h"
#include "open_file_handler.h"
#include "session/app_state.h"
#include "splash_screen.h"
#include "ui/theme.h"
#include "util/detached_task.h"
#include "util/log_categories.h"

#include <QStackedLayout>
#include <QTimer>

namespace torvane {

TorvaneDesktopApp::TorvaneDesktopApp(OpenFileHandler* openFiles, QWidget* parent)
    : QWidget(parent)
    , state_(new AppState(this))
    , openFiles_(openFiles)
    , layout_(new QStackedLayout(this))
    , splash_(new SplashScreen) {
    setObjectName(QStringLiteral("torvaneDesktopApp"));
    theme::apply(this);
    layout_->addWidget(splash_);
    // Notifications are coalesced: whatever a continuation does right after notifying (such
    // as replacing the top screen) happens before the root view looks again.
    connect(state_, &AppState::changed, this, &TorvaneDesktopApp::scheduleRebuild);
    startDetached(lcSession, "reading the saved session", state_->init());
}

TorvaneDesktopApp::~TorvaneDesktopApp() {
    if (Navigator::application() == navigator_)
        Navigator::setApplication(nullptr);
}

void TorvaneDesktopApp::scheduleRebuild() {
    if (rebuildScheduled_)
        return;
    rebuildScheduled_ = true;
    QTimer::singleShot(0, this, &TorvaneDesktopApp::rebuild);
}

void TorvaneDesktopApp::rebuild() {
    rebuildScheduled_ = false;
    if (!state_->initCompleted())
        return;
    const bool wantWorkbench = state_->token && state_->user;
    if (!navigator_) {
        homeIsWorkbench_ = wantWorkbench;
        showFrame();
        return;
    }
    // The home screen follows the session only while it is still the navigator's first screen.
    if (home_ && navigator_->depth() == 1 && navigator_->top() == home_ &&
        homeIsWorkbench_ != wantWorkbench) {
        homeIsWorkbench_ = wantWorkbench;
        navigator_->replaceTop(wantWorkbench ? screens::workbench(*state_)
                                             : screens::login(*state_));
        home_ = navigator_->top();
    }
}

void TorvaneDesktopApp::showFrame() {
    navigator_ = new Navigator;
    navigator_->push(homeIsWorkbench_ ? screens::workbench(*state_) : screens::login(*state_));
    home_ = navigator_->top();
    layout_->addWidget(navigator_);
    layout_->setCurrentWidget(navigator_);
    layout_->removeWidget(splash_);
    splash_->deleteLater();
    splash_ = nullptr;
    if (QWidget* w = window())
        w->setWindowTitle(theme::applicationTitle);
    Navigator::setApplication(navigator_);
    // After the frame's first paint, the files that arrived during the splash screen open.
    QPointer<OpenFileHandler> openFiles(openFiles_);
    QTimer::singleShot(0, this, [openFiles] {
        if (openFiles)
            openFiles->openPending();
    });
}

} // namespace torvane
