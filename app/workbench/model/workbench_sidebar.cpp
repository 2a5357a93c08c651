/*
 * Drives the sidebar. It gathers the lists, the open conversation and the sidebar state into the
 * pane that buildSidebarPane lays out. It runs the directory search, turns taps and arrow keys
 * into opening conversations or switching panes, and keeps the keyboard highlight by row key. It
 * also opens and closes the intelligence and reception panels. Every change calls touch with the
 * aspects it altered so views refresh.
 */
#include "workbench/model/workbench_screen_state.h"

#include "session/app_state.h"
#include "util/detached_task.h"
#include "util/log_categories.h"

#include <algorithm>

namespace torvane {

namespace {

// Directory hits shown at most: the server may answer a short text with the whole tenant.
constexpr qsizetype kMaxSearchHits = 200;

} // namespace

bool WorkbenchScreenState::isDeStreaming(qint64 digitalEmployeeId) const {
    // An employee counts as streaming when its reply runs locally or when deServerActive holds its
    // id.
    return replies_.isDeStreaming(digitalEmployeeId) ||
           replies_.deServerActive.count(digitalEmployeeId) > 0;
}

bool WorkbenchScreenState::featureEnabled(const char* key) const {
    // With no app or no signed-in user the check gets a null user.
    const User* user = app_ && app_->user ? &*app_->user : nullptr;
    return sidebarFeatureEnabled(isEduEdition(), user, key);
}

SidebarPane WorkbenchScreenState::sidebarPane() const {
    settleStreamText();
    const User* user = app_ && app_->user ? &*app_->user : nullptr;
    // The streaming test goes in as a callback so the builder can ask it for each employee row.
    SidebarSource source{lists_,
                         conv_,
                         sidebar_,
                         edu_,
                         [this](qint64 id) { return isDeStreaming(id); },
                         isEduEdition(),
                         user,
                         panelOpenable(WorkbenchPanel::reception),
                         panelOpenable(WorkbenchPanel::intelligence)};
    return buildSidebarPane(source);
}

void WorkbenchScreenState::setPanelOpenable(WorkbenchPanel panel, bool openable) {
    // Returns when nothing changes, so touch fires only on a real change.
    if (openablePanels_.contains(panel) == openable)
        return;
    if (openable)
        openablePanels_.insert(panel);
    else
        openablePanels_.remove(panel);
    touch(WorkbenchAspect::Lists | WorkbenchAspect::Panels);
}

QCoro::Task<void> WorkbenchScreenState::onSearch(QString text) {
    QPointer<WorkbenchScreenState> self(this);
    if (!mounted())
        co_return;
    const QString search = text.trimmed();
    // The trimmed text is stored before the await; the comparison below uses it to spot stale
    // replies.
    sidebar_.searchText = search;
    sidebar_.searchHits.clear();
    touch(WorkbenchAspect::Lists);
    // Empty text leaves the hits cleared and asks nothing.
    if (search.isEmpty() || !app_ || !app_->api)
        co_return;
    const std::shared_ptr<ApiClient> api = app_->api;
    const QString me = QString::number(userId());
    try {
        const QList<Json> reply = co_await api->directory(search);
        // Each keystroke asks anew: a reply that arrives after the text moved on is dropped,
        // else a slow early reply would replace the hits of the text now in the field.
        if (!self || !mounted() || sidebar_.searchText != search)
            co_return;
        QList<Json> hits;
        // The cap counts kept hits, not reply entries; non-objects and the user's own id are
        // skipped, compared as text, for example userId 42 against "42".
        for (const Json& hit : reply) {
            if (hits.size() >= kMaxSearchHits)
                break;
            if (hit.is_object() && textAt(hit, "id") != me)
                hits.append(hit);
        }
        sidebar_.searchHits = std::move(hits);
        touch(WorkbenchAspect::Lists);
    } catch (...) {
        logDroppedFailure(lcWorkbench, QStringLiteral("the directory search failed; no hits"));
    }
}

void WorkbenchScreenState::setNavRow(const QString& key) {
    if (sidebar_.navRowKey == key)
        return;
    sidebar_.navRowKey = key;
    touch(WorkbenchAspect::Lists);
}

// Rows are matched by id against the current lists, peer rows by conversation id; a row whose
// target has left its list does nothing.
void WorkbenchScreenState::runSidebarRow(const SidebarRow& row) {
    if (!mounted())
        return;
    switch (row.target) {
    case SidebarTarget::de:
        for (const DigitalEmployee& de : lists_.des) {
            if (de.id == row.id) {
                startDetached(lcWorkbench, "opening a conversation", selectDE(de));
                return;
            }
        }
        return;
    case SidebarTarget::peer:
        for (const Peer& peer : lists_.peers) {
            if (peer.conversationId == row.id) {
                startDetached(lcWorkbench, "opening a conversation", selectPeer(peer));
                return;
            }
        }
        return;
    case SidebarTarget::group:
        for (const Group& group : lists_.groups) {
            if (group.id == row.id) {
                startDetached(lcWorkbench, "opening a conversation", selectGroup(group));
                return;
            }
        }
        return;
    case SidebarTarget::member:
        startDetached(lcWorkbench, "opening a colleague", selectMember(row.member));
        return;
    case SidebarTarget::colleaguesEntry:
        setPane(PaneMode::colleagues);
        return;
    case SidebarTarget::groupsEntry:
        setPane(PaneMode::groups);
        return;
    case SidebarTarget::receptionEntry:
        openReception();
        return;
    case SidebarTarget::intelligenceEntry:
        startDetached(lcWorkbench, "opening the intelligence panel", openIntel());
        return;
    }
}

void WorkbenchScreenState::tapSidebarRow(const QList<SidebarRow>& rows, int index) {
    if (index < 0 || index >= rows.size())
        return;
    // Read before the action runs: nothing of the row is used after it. The row is kept by its
    // key, not its place: a reply or another grade builds the rows in another order.
    const QString key = rows.at(index).entry ? QString() : sidebarRowKeyAt(rows, index);
    runSidebarRow(rows.at(index));
    // Set after the action, because opening a conversation may clear navRowKey in
    // switchConversation.
    setNavRow(key);
}

// Returns false when there are no rows or no next index, so the caller may handle the key
// otherwise.
bool WorkbenchScreenState::onListKey(const QList<SidebarRow>& rows, int key) {
    if (rows.isEmpty())
        return false;
    const int navIndex = sidebarNavIndex(rows, sidebar_.navRowKey, conv_);
    const std::optional<int> next = nextSidebarIndex(rows, navIndex, key);
    if (!next)
        return false;
    // Moving onto the row already current changes nothing but still counts as handled.
    if (*next != currentSidebarIndex(rows, navIndex)) {
        const QString key = sidebarRowKeyAt(rows, *next);
        // Entry rows are only highlighted; a conversation row opens. The row is kept after
        // it opened: opening lets go of the keyboard row it finds.
        if (!rows.at(*next).entry)
            runSidebarRow(rows.at(*next));
        sidebar_.navRowKey = key;
        touch(WorkbenchAspect::Lists);
    }
    return true;
}

// ---- the intelligence and reception panels

QCoro::Task<void> WorkbenchScreenState::openIntel() {
    if (!mounted())
        co_return;
    panels_.intelOpen = true;
    touch(WorkbenchAspect::Panels);
    // Marked seen only after the panel is open.
    intelEntry_.markSeen();
}

void WorkbenchScreenState::closeIntel() {
    if (!mounted() || !panels_.intelOpen)
        return;
    panels_.intelOpen = false;
    touch(WorkbenchAspect::Panels);
    // Closing reloads the count in the background.
    startDetached(lcWorkbench, "loading the intelligence count", intelEntry_.load());
}

void WorkbenchScreenState::openReception() {
    // Only receptionists can open this panel; for others the call does nothing.
    if (!mounted() || !sidebar_.isReceptionist)
        return;
    panels_.receptionOpen = true;
    touch(WorkbenchAspect::Panels);
}

void WorkbenchScreenState::closeReception() {
    if (!mounted() || !panels_.receptionOpen)
        return;
    panels_.receptionOpen = false;
    touch(WorkbenchAspect::Panels);
}

} // namespace torvane
