/*
 * Hands a collaborator the session's client only while the state is mounted and a session exists.
 */
#include "workbench/model/workbench_link.h"

#include "session/app_state.h"

namespace torvane {

std::shared_ptr<ApiClient> WorkbenchLink::api() const {
    const AppState* session = app();
    return mounted() && session ? session->api : nullptr;
}

} // namespace torvane
