#pragma once

#include "workbench/model/workbench_types.h"

#include <QString>

#include <functional>

namespace torvane {

class AppState;

// What a collaborator of WorkbenchScreenState may use of it: whether it is mounted, the
// session it reads, the coalesced change notification and the message bar. The state builds
// one for each collaborator it owns; the callbacks hold while that collaborator lives.
struct WorkbenchLink {
    std::function<bool()> mounted;
    // The session, or null before start() and once the session went.
    std::function<AppState*()> app;
    // Names a change in the next notification.
    std::function<void(WorkbenchAspects)> touch;
    // A transient message bar (only while mounted).
    std::function<void(const QString&)> showError;
};

} // namespace torvane
