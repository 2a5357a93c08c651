#pragma once

#include <QCoroTask>
#include <QLoggingCategory>

namespace torvane {

// Starts a task without waiting for it ("fire and forget"). Such a task is written to catch
// what it raises; a failure that escapes all the same would stay in the dropped task, unseen,
// so it is caught here and logged at debug level in `category` with `purpose` (what the task
// was for, e.g. "reloading the lists") and the failure's text. Nothing is rethrown: no failure
// of a detached task ends the process. The task must keep its own guards (it may outlive its
// caller).
void startDetached(QMessageLogger::CategoryFunction category, const char* purpose,
                   QCoro::Task<void> task);

} // namespace torvane
