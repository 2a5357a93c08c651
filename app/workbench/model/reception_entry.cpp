/*
 * Reads the pending reception queue into the sidebar's receptionist flag, waiting count and newest
 * visit time. It touches Lists only when these differ from the values shown before the request.
 * answered_ lets asksOnRefresh() stop asking a user who is not a receptionist once the server has
 * answered.
 */
#include "workbench/model/reception_entry.h"

#include "session/app_state.h"
#include "util/log_categories.h"

#include <QPointer>

#include <tuple>

namespace torvane {

ReceptionEntry::ReceptionEntry(WorkbenchLink link, SidebarState& sidebar)
    : link_(std::move(link))
    , sidebar_(sidebar) {}

QCoro::Task<void> ReceptionEntry::load() {
    QPointer<ReceptionEntry> self(this);
    const std::shared_ptr<ApiClient> api = link_.api();
    if (!api)
        co_return;
    // Taken before the await so the answer can be compared with what was shown.
    const auto shown =
        std::tuple(sidebar_.isReceptionist, sidebar_.waitingVisitors, sidebar_.latestVisitAt);
    try {
        const ReceptionQueue queue = co_await api->checkedReceptionQueue(QStringLiteral("pending"));
        // This check sits inside the try, but a return here skips the touch below.
        if (!self || !link_.mounted())
            co_return;
        QString latest;
        // Times compare as strings; the greatest wins, and latest stays empty when no session has
        // one.
        for (const ReceptionSession& session : queue.items) {
            if (session.updatedAt && *session.updatedAt > latest)
                latest = *session.updatedAt;
        }
        // Set only on a reply, so after failures asksOnRefresh() keeps asking.
        answered_ = true;
        sidebar_.isReceptionist = queue.isReceptionist;
        sidebar_.waitingVisitors = queue.pendingCount();
        sidebar_.latestVisitAt = latest;
    } catch (...) {
        logDroppedFailure(lcWorkbench, QStringLiteral("the reception queue failed; the entry "
                                                      "stays as last known"));
        co_return;
    }
    // Asked every refresh: the same answer rebuilds no sidebar.
    if (std::tuple(sidebar_.isReceptionist, sidebar_.waitingVisitors, sidebar_.latestVisitAt) !=
        shown)
        link_.touch(WorkbenchAspect::Lists);
}

bool ReceptionEntry::asksOnRefresh() const {
    return !answered_ || sidebar_.isReceptionist;
}

} // namespace torvane
