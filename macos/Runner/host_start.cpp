#include "host_start.h"

#include "app_delegate.h"
#include "main_window.h"

#include <QApplication>
#include <QFileInfo>
#include <QTimer>

#ifdef Q_OS_MACOS
#include "mac/mac_update_platform.h"
#endif

namespace torvane {

int runHost(QApplication& app) {
    QApplication::setOrganizationName(QStringLiteral("Torvane"));
    QApplication::setApplicationName(QStringLiteral("torvane_desktop"));
    // Closing the last window quits.
    QApplication::setQuitOnLastWindowClosed(true);
#ifdef Q_OS_MACOS
    UpdatePlatform::setCurrent(std::make_unique<MacUpdatePlatform>());
#endif

    AppDelegate delegate;
    app.installEventFilter(&delegate);

    // Files named on the command line count as opened with the application (Linux).
    QStringList paths;
    for (const QString& arg : QApplication::arguments().mid(1))
        if (!arg.startsWith(QLatin1Char('-')))
            paths.append(QFileInfo(arg).absoluteFilePath());
    delegate.openFiles(paths);

    MainWindow window;
    window.show();
    QTimer::singleShot(0, &delegate, &AppDelegate::applicationDidFinishLaunching);
    return QApplication::exec();
}

} // namespace torvane
