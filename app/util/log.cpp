/*
 * Writes each line as UTF-8 with a newline to the standard output and flushes at once, then passes
 * the line to the observer when one is set. The observer is a single replaceable function; setting
 * an empty one turns observing off.
 */
#include "util/log.h"

#include <cstdio>

namespace torvane {

namespace {
std::function<void(const QString&)>& observer() {
    static std::function<void(const QString&)> fn;
    return fn;
}
} // namespace

void logLine(const QString& line) {
    const QByteArray bytes = line.toUtf8();
    std::fwrite(bytes.constData(), 1, static_cast<size_t>(bytes.size()), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
    // An empty std::function tests false, so no observer means no call.
    if (observer())
        observer()(line);
}

void setLogObserver(std::function<void(const QString&)> fn) {
    observer() = std::move(fn);
}

} // namespace torvane
