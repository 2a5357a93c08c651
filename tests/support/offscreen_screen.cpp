#include "support/offscreen_screen.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryFile>

namespace torvane::testing {

void useOffscreenScreen(QSize size) {
    if (qgetenv("QT_QPA_PLATFORM") != "offscreen")
        return;
    // Read when the platform starts; kept until the process ends.
    static QTemporaryFile config(
        QDir::temp().filePath(QStringLiteral("torvane-screen-XXXXXX.json")));
    if (!config.open())
        return;
    const QJsonObject screen{{QStringLiteral("name"), QStringLiteral("shots")},
                             {QStringLiteral("x"), 0},
                             {QStringLiteral("y"), 0},
                             {QStringLiteral("width"), size.width()},
                             {QStringLiteral("height"), size.height()},
                             // The platform's own figures: text is measured as before.
                             {QStringLiteral("logicalDpi"), 96},
                             {QStringLiteral("logicalBaseDpi"), 96},
                             {QStringLiteral("dpr"), 1}};
    // Window frames stay: Qt places a dialog by the frames it sees on other windows.
    const QJsonObject root{{QStringLiteral("screens"), QJsonArray{screen}}};
    config.write(QJsonDocument(root).toJson());
    config.flush();
    qputenv("QT_QPA_PLATFORM", "offscreen:configfile=" + QFile::encodeName(config.fileName()));
}

} // namespace torvane::testing
