#pragma once

#include "util/log.h"

#include <QStringList>

namespace torvane::testing {

// Collects the diagnostic lines written while it lives.
class LogCapture {
public:
    LogCapture() {
        setLogObserver([this](const QString& line) { lines.append(line); });
    }
    ~LogCapture() { setLogObserver({}); }
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    QStringList lines;
};

} // namespace torvane::testing
