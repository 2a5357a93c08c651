#include "host_start.h"

#include "app_delegate.h"
#include "host_command_line.h"
#include "main_window.h"
#include "platform/instance_endpoint.h"

#include <QApplication>
#include <QTextStream>
#include <QTimer>

#ifdef Q_OS_MACOS
#include "mac/mac_update_platform.h"
#endif

namespace torvane {

void acceptLaterStarts(InstanceEndpoint& endpoint, AppDelegate& delegate, MainWindow& window) {
    QObject::connect(&endpoint, &InstanceEndpoint::pathsHandedOver, &window,
                     [&delegate, &window](const QStringList& paths) {
                         window.bringToFront();
                         delegate.openFiles(paths);
                     });
}

int runHost(QApplication& app, const QStringList& arguments) {
    QApplication::setOrganizationName(QStringLiteral("Torvane"));
    QApplication::setApplicationName(QStringLiteral("torvane_desktop"));
    // Closing the last window quits.
    QApplication::setQuitOnLastWindowClosed(true);

    // Files named on the command line count as opened with the application (Linux).
    const QStringList paths = commandLinePaths(arguments);
    // One client per user: a second one would open its own event stream and device channel on
    // the same account, and ask again for the approval of a command the first one shows.
    const std::unique_ptr<InstanceEndpoint> endpoint = InstanceEndpoint::forThisUser();
    switch (endpoint->claim(paths)) {
    case InstanceEndpoint::Claim::HandedOver:
        return 0;
    case InstanceEndpoint::Claim::NoAnswer:
        QTextStream(stderr) << "torvane_desktop: the running client did not take the files"
                            << Qt::endl;
        return 1;
    case InstanceEndpoint::Claim::First:
    case InstanceEndpoint::Claim::Alone:
        break;
    }
#ifdef Q_OS_MACOS
    UpdatePlatform::setCurrent(std::make_unique<MacUpdatePlatform>());
#endif

    AppDelegate delegate;
    app.installEventFilter(&delegate);
    delegate.openFiles(paths);

    MainWindow window;
    acceptLaterStarts(*endpoint, delegate, window);
    window.show();
    QTimer::singleShot(0, &delegate, &AppDelegate::applicationDidFinishLaunching);
    return QApplication::exec();
}

} // namespace torvane
