#include "host_command_line.h"
#include "host_start.h"

#include <QApplication>
#include <QFile>

int main(int argc, char* argv[]) {
    // Qt sees only what comes before "--"; what follows it are file names.
    int qtArgc = torvane::qtArgumentCount(argc, argv);
    QByteArrayList afterOptions;
    for (int i = qtArgc; i < argc; ++i)
        afterOptions.append(QByteArray(argv[i]));
    QApplication app(qtArgc, argv);
    QStringList arguments = QApplication::arguments();
    for (const QByteArray& arg : afterOptions)
        arguments.append(QFile::decodeName(arg));
    return torvane::runHost(app, arguments);
}
