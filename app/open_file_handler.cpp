/*
 * Answers calls on the open-file channel: an openFile call naming an existing file pushes a
 * previewer screen, or queues the path while no application navigator exists, and openPending
 * later opens the queue in order.
 */
#include "open_file_handler.h"

#include "navigation/navigator.h"
#include "navigation/screens.h"
#include "util/log_categories.h"

#include <QFileInfo>

namespace torvane {

void OpenFileHandler::install(BinaryMessenger* messenger) {
    MethodChannel(messenger, QString::fromLatin1(kChannelName))
        .setMethodCallHandler([this](const MethodCall& call) { return handle(call); });
}

MethodResult OpenFileHandler::handle(const MethodCall& call) {
    // Any other method is answered with success and ignored.
    if (call.method != QLatin1String("openFile"))
        return MethodResult::success();
    // A call with no arguments passes this check and becomes an empty path, which is dropped; only
    // a non-string argument gets a failure reply.
    if (call.arguments.isValid() && call.arguments.typeId() != QMetaType::QString)
        return MethodResult::failure(QStringLiteral("bad-argument"),
                                     QStringLiteral("openFile expects a file path"));
    const QString path = call.arguments.toString();
    if (path.isEmpty() || !QFileInfo(path).isFile())
        return MethodResult::success();
    if (Navigator::application())
        open(path);
    else
        pending_.append(path);
    return MethodResult::success();
}

void OpenFileHandler::openPending() {
    // The queue is emptied before opening, so each path is tried at most once; if the navigator is
    // still null then, open drops it.
    const QStringList paths = std::exchange(pending_, {});
    for (const QString& path : paths)
        open(path);
}

void OpenFileHandler::open(const QString& path) {
    if (Navigator* navigator = Navigator::application()) {
        qCDebug(lcPreview).noquote() << "previewing" << path;
        navigator->push(screens::filePreviewer(QFileInfo(path).fileName(), path));
    }
}

} // namespace torvane
