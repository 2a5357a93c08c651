#pragma once

#include <QString>

namespace torvane {

// The updater's log: one line per call, local time and the message, appended to a fixed file
// in /tmp. The file is opened without following links, created 0600, and skipped when it is
// not a regular file of this user: another user could have planted it. Never fails.
class UpdateLog {
public:
    static void write(const QString& message);
    static QString path();
    static void setPath(const QString& path); // tests; empty restores the fixed one
};

} // namespace torvane
