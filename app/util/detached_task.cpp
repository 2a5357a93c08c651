#include "util/detached_task.h"

#include "util/log_categories.h"

namespace torvane {

namespace {

QCoro::Task<void> awaitAndLog(QMessageLogger::CategoryFunction category, QString purpose,
                              QCoro::Task<void> task) {
    try {
        co_await task;
    } catch (...) {
        logDroppedFailure(category, purpose + QStringLiteral(" failed with nobody waiting"));
    }
}

} // namespace

void startDetached(QMessageLogger::CategoryFunction category, const char* purpose,
                   QCoro::Task<void> task) {
    // The purpose is copied: the wrapper may run on long after this call.
    auto watching = awaitAndLog(category, QString::fromUtf8(purpose), std::move(task));
    // Dropping the wrapper's task leaves it running; it catches everything itself.
}

} // namespace torvane
