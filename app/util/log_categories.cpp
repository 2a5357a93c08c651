#include "util/log_categories.h"

#include <exception>

namespace torvane {

// Information and above by default: debug lines only when a rule enables them.
Q_LOGGING_CATEGORY(lcApi, "torvane.api", QtInfoMsg)
Q_LOGGING_CATEGORY(lcSession, "torvane.session", QtInfoMsg)
Q_LOGGING_CATEGORY(lcWorkbench, "torvane.workbench", QtInfoMsg)
Q_LOGGING_CATEGORY(lcStream, "torvane.stream", QtInfoMsg)
Q_LOGGING_CATEGORY(lcPreview, "torvane.preview", QtInfoMsg)
Q_LOGGING_CATEGORY(lcHost, "torvane.host", QtInfoMsg)

namespace {

QString handledFailureText() {
    try {
        throw;
    } catch (const std::exception& error) {
        // (a client failure's text is its message)
        return QString::fromUtf8(error.what());
    } catch (...) {
        return QStringLiteral("(not a std::exception)");
    }
}

} // namespace

void logDroppedFailure(QMessageLogger::CategoryFunction category, const QString& what) {
    if (!category().isDebugEnabled() || !std::current_exception())
        return;
    qCDebug(category).noquote() << what + QStringLiteral(": ") + handledFailureText();
}

} // namespace torvane
