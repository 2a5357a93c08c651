#pragma once

#include "embedding/method_channel.h"

#include <QObject>
#include <QPointer>
#include <QStringList>

#include <functional>

namespace torvane {

// Receives the files that the user opens with the application and forwards their paths to the
// UI library over "torvane/openFile", holding them until the UI library's messenger is found.
class AppDelegate : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    // Called once the application has started: looks for the messenger (with 10 retries).
    void applicationDidFinishLaunching();
    // One file opened (from the desktop, the Dock, or the command line).
    bool openFile(const QString& path);
    // Several files at once, in the order given.
    void openFiles(const QStringList& paths);

    // Looks at the top-level windows for the UI library's view controller; retries every 0.2 s.
    void connectEngine(int retries);
    void handle(const QString& path);
    void flushPending();

    // How connectEngine looks for the messenger; the default walks the top-level windows for
    // the main window hosting the UI library's view controller.
    using MessengerFinder = std::function<BinaryMessenger*()>;
    void setMessengerFinder(MessengerFinder finder) { finder_ = std::move(finder); }
    static BinaryMessenger* findInWindows();

    BinaryMessenger* messenger() const { return messenger_; }
    const QStringList& pendingPaths() const { return pendingPaths_; }

    static constexpr int kLaunchRetries = 10;
    static constexpr int kRetryIntervalMs = 200;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    MessengerFinder finder_ = &AppDelegate::findInWindows;
    QPointer<BinaryMessenger> messenger_;
    QStringList pendingPaths_;
};

} // namespace torvane
