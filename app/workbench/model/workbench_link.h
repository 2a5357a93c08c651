#pragma once

#include "workbench/model/workbench_types.h"

#include <QString>

#include <functional>
#include <memory>

namespace torvane {

class ApiClient;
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

    // The session's client while the state is mounted and signed in, else null: what a
    // collaborator checks before it starts a call.
    std::shared_ptr<ApiClient> api() const;
};

} // namespace torvane
