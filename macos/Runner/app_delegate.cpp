/*
 * Collects the paths of files opened with the application and sends each one as an "openFile" call
 * on the open-file channel once a messenger is known. Until then, handle queues them in
 * pendingPaths_. applicationDidFinishLaunching starts connectEngine, which asks finder_ for a
 * messenger and, failing that, schedules itself again with one retry fewer. On success it stores
 * the messenger and flushes the queue in arrival order. File-open events reach openFile through
 * eventFilter once the delegate is installed as an application event filter.
 */
#include "app_delegate.h"

#include "embedding/app_view_controller.h"
#include "main_window.h"
#include "open_file_handler.h"

#include <QApplication>
#include <QFileOpenEvent>
#include <QTimer>

namespace torvane {

void AppDelegate::applicationDidFinishLaunching() {
    connectEngine(kLaunchRetries);
}

bool AppDelegate::openFile(const QString& path) {
    handle(path);
    return true;
}

void AppDelegate::openFiles(const QStringList& paths) {
    for (const QString& path : paths)
        if (!path.isEmpty())
            handle(path);
}

BinaryMessenger* AppDelegate::findInWindows() {
    for (QWidget* w : QApplication::topLevelWidgets()) {
        auto* window = qobject_cast<MainWindow*>(w);
        if (window && window->viewController())
            return window->viewController()->messenger();
    }
    return nullptr;
}

void AppDelegate::connectEngine(int retries) {
    if (BinaryMessenger* found = finder_()) {
        messenger_ = found;
        flushPending();
        return;
    }
    // With kLaunchRetries at 10 the finder is asked up to 11 times, 200 ms apart; after the last
    // miss the paths stay queued.
    if (retries >= 1) {
        QPointer<AppDelegate> self(this);
        QTimer::singleShot(kRetryIntervalMs, this, [self, retries] {
            if (self)
                self->connectEngine(retries - 1);
        });
    }
}

void AppDelegate::handle(const QString& path) {
    if (path.isEmpty())
        return;
    // messenger_ is a QPointer, so a destroyed messenger reads as null and paths go back to
    // queueing.
    if (messenger_)
        MethodChannel(messenger_, QString::fromLatin1(OpenFileHandler::kChannelName))
            .invokeMethod(QStringLiteral("openFile"), path);
    else
        pendingPaths_.append(path);
}

void AppDelegate::flushPending() {
    if (!messenger_)
        return;
    // The queue is emptied before any call is made, so each queued path is sent once.
    const QStringList paths = std::exchange(pendingPaths_, {});
    MethodChannel channel(messenger_, QString::fromLatin1(OpenFileHandler::kChannelName));
    for (const QString& path : paths)
        channel.invokeMethod(QStringLiteral("openFile"), path);
}

bool AppDelegate::eventFilter(QObject* watched, QEvent* event) {
    // macOS hands documents opened from Finder or the Dock to the application as events.
    if (event->type() == QEvent::FileOpen) {
        openFile(static_cast<QFileOpenEvent*>(event)->file());
        return true;
    }
    return QObject::eventFilter(watched, event);
}

} // namespace torvane
