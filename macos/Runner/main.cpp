#include "host_command_line.h"
#include "host_start.h"
#include "platform/instance_endpoint.h"

#include <QApplication>
#include <QFile>

int main(int argc, char* argv[]) {
    // Qt sees only what comes before "--"; what follows it are file names.
    int qtArgc = torvane::qtArgumentCount(argc, argv);
    QByteArrayList afterOptions;
    for (int i = qtArgc; i < argc; ++i)
        afterOptions.append(QByteArray(argv[i]));
#ifndef Q_OS_MACOS
    // Qt looks in the runtime folder for a sandbox's mark as the application starts; without
    // $XDG_RUNTIME_DIR it warns on standard error and makes a folder of its own under the
    // temporary folder. It is shown the client's own private folder, for that moment only:
    // commands run later get the environment the client was started with.
    const bool noRuntimeFolder = qEnvironmentVariableIsEmpty("XDG_RUNTIME_DIR");
    if (noRuntimeFolder)
        if (const std::optional<QString> own = torvane::InstanceEndpoint::folderForThisUser())
            qputenv("XDG_RUNTIME_DIR", QFile::encodeName(*own));
#endif
    QApplication app(qtArgc, argv);
#ifndef Q_OS_MACOS
    if (noRuntimeFolder)
        qunsetenv("XDG_RUNTIME_DIR");
#endif
    QStringList arguments = QApplication::arguments();
    for (const QByteArray& arg : afterOptions)
        arguments.append(QFile::decodeName(arg));
    return torvane::runHost(app, arguments);
}
