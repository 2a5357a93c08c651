#include "host_start.h"

#include "app_delegate.h"
#include "host_command_line.h"
#include "main_window.h"

#include <QApplication>
#include <QTimer>

#ifdef Q_OS_MACOS
#include "mac/mac_update_platform.h"
#endif

namespace torvane {

int runHost(QApplication& app, const QStringList& arguments) {
    QApplication::setOrganizationName(QStringLiteral("Torvane"));
    QApplication::setApplicationName(QStringLiteral("torvane_desktop"));
    // Closing the last window quits.
    QApplication::setQuitOnLastWindowClosed(true);

    // Files named on the command line count as opened with the application (Linux).
    const QStringList paths = commandLinePaths(arguments);
#ifdef Q_OS_MACOS
    UpdatePlatform::setCurrent(std::make_unique<MacUpdatePlatform>());
#endif

    AppDelegate delegate;
    app.installEventFilter(&delegate);
    delegate.openFiles(paths);

    MainWindow window;
    window.show();
    QTimer::singleShot(0, &delegate, &AppDelegate::applicationDidFinishLaunching);
    return QApplication::exec();
}

} // namespace torvane
