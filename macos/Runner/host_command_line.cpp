/*
 * Splits the command line at the first "--": qtArgumentCount finds where Qt's share of argv ends,
 * and commandLinePaths turns the non-option arguments into absolute paths.
 */
#include "host_command_line.h"

#include <QFileInfo>

#include <cstring>

namespace torvane {

namespace {
const QString kEndOfOptions = QStringLiteral("--");
}

int qtArgumentCount(int argc, char** argv) {
    for (int i = 1; i < argc; ++i)
        if (std::strcmp(argv[i], "--") == 0)
            return i;
    return argc;
}

QStringList commandLinePaths(const QStringList& arguments) {
    QStringList paths;
    bool options = true;
    // mid(1) skips the program's name; a second "--" is a file.
    for (const QString& arg : arguments.mid(1)) {
        if (options && arg == kEndOfOptions) {
            options = false;
            continue;
        }
        if (options && arg.startsWith(QLatin1Char('-')))
            continue;
        paths.append(QFileInfo(arg).absoluteFilePath());
    }
    return paths;
}

} // namespace torvane
