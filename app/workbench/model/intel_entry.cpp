/*
 * Keeps the sidebar's intelligence entry. load() fetches the newest intelligence time, compares it
 * with the time this user last saw in IntelSeenStore, and updates latestIntelAt and intelHasNew.
 * markSeen() stores the shown time as seen and clears the marker. Lists is touched only when
 * something shown changes.
 */
#include "workbench/model/intel_entry.h"

#include "session/app_state.h"
#include "util/log_categories.h"
#include "workbench/sidebar/intel_seen_store.h"

#include <QPointer>

#include <optional>

namespace torvane {

IntelEntry::IntelEntry(WorkbenchLink link, SidebarState& sidebar)
    : link_(std::move(link))
    , sidebar_(sidebar) {}

QString IntelEntry::username() const {
    const AppState* app = link_.app();
    // Without an app or a signed-in user the name is empty.
    return app && app->user ? app->user->username : QString();
}

QCoro::Task<void> IntelEntry::load() {
    QPointer<IntelEntry> self(this);
    const std::shared_ptr<ApiClient> api = link_.api();
    if (!api)
        co_return;
    std::optional<ApiClient::IntelUnread> answer;
    try {
        // Any exception ends load() here, before self or mounted is checked.
        answer = co_await api->checkedIntelUnread();
    } catch (...) {
        // A failure is no answer: the entry keeps its time and dot, and its place in the list.
        logDroppedFailure(lcWorkbench, QStringLiteral("the intelligence count failed; the entry "
                                                      "stays as last known"));
        co_return;
    }
    if (!self || !link_.mounted())
        co_return;
    const ApiClient::IntelUnread& unread = *answer;
    const std::optional<QString> seen = IntelSeenStore::get(username());
    const QString& latest = unread.latestAt;
    // Times are compared as strings; an empty latest is never new, and with no stored seen time
    // any non-empty latest is new.
    const bool hasNew = !latest.isEmpty() && (!seen || latest > *seen);
    // Asked twice a refresh: the same answer rebuilds no sidebar.
    if (sidebar_.latestIntelAt == latest && sidebar_.intelHasNew == hasNew)
        co_return;
    sidebar_.latestIntelAt = latest;
    sidebar_.intelHasNew = hasNew;
    link_.touch(WorkbenchAspect::Lists);
}

void IntelEntry::markSeen() {
    // With no time known yet there is nothing to mark, and the store is left alone.
    if (sidebar_.latestIntelAt.isEmpty())
        return;
    IntelSeenStore::set(username(), sidebar_.latestIntelAt);
    sidebar_.intelHasNew = false;
    link_.touch(WorkbenchAspect::Lists);
}

} // namespace torvane
