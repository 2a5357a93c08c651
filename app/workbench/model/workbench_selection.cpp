/*
 * Switches the open conversation and loads what it shows. switchConversation resets every
 * per-conversation field and returns a new generation. Each selector (selectDE, selectPeer and
 * selectGroup through openWithHistory, selectMember, openTaskSession, openDMByConv) calls it first
 * and then awaits server calls. After each await it checks the object still exists and
 * isCurrent(g), and quietly drops the results once another switch has raised the generation.
 */
#include "workbench/model/workbench_screen_state.h"

#include "api/json_read.h"
#include "api/outcome.h"
#include "session/app_state.h"
#include "util/detached_task.h"
#include "util/log_categories.h"

namespace torvane {

// Callers keep the returned generation and compare it with isCurrent, so work begun for this
// conversation stops as soon as a later switch raises it again.
int WorkbenchScreenState::switchConversation(SwitchTo target) {
    // A digital employee's reply runs on in the background; a group reply stops.
    cancelStream(CancelCause::switchAway);
    ++conv_.gen;
    // gen marks the conversation and historyEpoch_ marks the row list; resetHistory renews only
    // the latter, without a switch.
    ++historyEpoch_;
    conv_.kind = target.kind;
    conv_.de = std::move(target.de);
    conv_.peer = std::move(target.peer);
    conv_.group = std::move(target.group);
    conv_.convId = target.convId;
    conv_.convIdText = std::move(target.convIdText);
    conv_.entries.clear();
    conv_.beforeId.reset();
    conv_.hasMore = false;
    // openWithHistory sets this only when a conversation id exists, while selectDE always sets it
    // because it looks the session up first.
    conv_.loadingHistory = target.loadingHistory;
    // The ids belong to the rows shown; the first page of the new conversation rebuilds them.
    conv_.knownIds.clear();
    conv_.loadFailure.reset();
    // The pane changes only when the target carries one, as a new chat from selectMember does.
    if (target.pane)
        lists_.pane = *target.pane;
    // The highlight follows the open conversation however it was opened (the task board, the
    // inbox, a directory hit): a keyboard row left on an entry lets go. A conversation row
    // lets go by itself once its conversation is no longer the open one (sidebarNavIndex).
    if (!sidebarKeyNamesConversation(sidebar_.navRowKey))
        sidebar_.navRowKey.clear();
    closeMention();
    touch(WorkbenchAspect::Conversation | WorkbenchAspect::Entries | WorkbenchAspect::Loading |
          WorkbenchAspect::Reply | WorkbenchAspect::Lists);
    return conv_.gen;
}

// Empties the rows of the conversation that stays open; gen is untouched, so work tied to the
// conversation stays current.
void WorkbenchScreenState::resetHistory() {
    ++historyEpoch_;
    conv_.entries.clear();
    conv_.beforeId.reset();
    conv_.hasMore = false;
    conv_.loadFailure.reset();
    touch(WorkbenchAspect::Entries | WorkbenchAspect::Loading);
}

QCoro::Task<void> WorkbenchScreenState::selectDE(DigitalEmployee employee) {
    QPointer<WorkbenchScreenState> self(this);
    if (!mounted() || !app_)
        co_return;
    SwitchTo target;
    target.kind = ConvKind::de;
    target.de = employee;
    target.loadingHistory = true;
    const int g = switchConversation(std::move(target));
    // The watchdog gets the generation so it can tell whether this load is still the open one.
    armLoadingWatchdog(g);

    const std::shared_ptr<ApiClient> api = app_->api;
    const Outcome<QList<Session>> sessions = co_await outcomeOf(api->sessions());
    // self is tested first because the object may have been destroyed during the await.
    if (!self || !isCurrent(g))
        co_return; // a stale session list ends the operation silently
    if (sessions.ok()) {
        const Session* latest = nullptr;
        for (const Session& session : sessions.value()) {
            // The newest session of this employee wins by highest id: with sessions 3 and 7 for
            // this employee, 7 is opened; sessions of other employees are skipped.
            if (session.digitalEmployeeId == employee.id && (!latest || session.id > latest->id))
                latest = &session;
        }
        if (latest) {
            conv_.convId = latest->id;
            conv_.convIdText = QString::number(latest->id);
            touch(WorkbenchAspect::Conversation);
        }
        // History is loaded even when no session matched.
        co_await loadHistory(g);
        if (!self)
            co_return;
    } else {
        failLoading(QStringLiteral("加载会话失败：") + sessions.failure());
    }
    if (isCurrent(g))
        endLoading();
    // The target carried no id text, so this holds only when a session was found above; an
    // unparsable or non-positive id skips the resume.
    if (isCurrent(g) && conv_.convIdText) {
        bool ok = false;
        const qint64 sid = conv_.convIdText->toLongLong(&ok);
        if (ok && sid > 0) {
            co_await tryResumeDe(employee.id, sid, g);
            if (!self)
                co_return;
        }
    }
    // Pending questions load whether or not g is still current, unless the session list came back
    // stale at the first check.
    co_await loadPendingQuestions();
}

QCoro::Task<void> WorkbenchScreenState::openWithHistory(SwitchTo target) {
    QPointer<WorkbenchScreenState> self(this);
    if (!mounted())
        co_return;
    // A direct chat without a conversation yet has no history, so it neither shows loading nor
    // loads pages.
    target.loadingHistory = target.convId.has_value();
    const int g = switchConversation(std::move(target));
    if (conv_.convId) {
        co_await loadHistory(g);
        if (!self)
            co_return;
    }
    if (isCurrent(g))
        endLoading();
    co_await loadPendingQuestions();
}

QCoro::Task<void> WorkbenchScreenState::selectPeer(Peer peer) {
    SwitchTo target;
    target.kind = ConvKind::dm;
    // An id below 1 means no conversation exists yet and the target keeps none.
    if (peer.conversationId >= 1)
        target.convId = peer.conversationId;
    target.peer = std::move(peer);
    co_await openWithHistory(std::move(target));
}

QCoro::Task<void> WorkbenchScreenState::selectGroup(Group group) {
    SwitchTo target;
    target.kind = ConvKind::group;
    target.convId = group.id;
    target.group = std::move(group);
    co_await openWithHistory(std::move(target));
}

QCoro::Task<void> WorkbenchScreenState::selectMember(Json member) {
    QPointer<WorkbenchScreenState> self(this);
    if (!mounted())
        co_return;
    const qint64 id = lenientInt(valueAt(member, "id")).value_or(0);
    // A missing or unparsable id becomes 0 and is ignored, as is the user's own id.
    if (id == 0 || id == userId())
        co_return;
    QString name = QStringLiteral("同事");
    // display_name is tried before username; the first non-null one wins, otherwise the default
    // name stays.
    for (const char* key : {"display_name", "username"}) {
        if (const Json& value = valueAt(member, key); !value.is_null()) {
            name = textOf(value);
            break;
        }
    }
    // A colleague already in the peer list is matched by peerId and opened with its history.
    for (const Peer& existing : lists_.peers) {
        if (existing.peerId == id) {
            co_await selectPeer(existing);
            if (self && mounted())
                setPane(PaneMode::main);
            co_return;
        }
    }
    // A new chat: the first message creates the conversation.
    Peer peer;
    peer.conversationId = 0;
    peer.peerId = id;
    peer.name = name;
    peer.department = optText(member, {"department"});
    peer.unread = 0;
    SwitchTo target;
    target.kind = ConvKind::dm;
    target.peer = std::move(peer);
    target.pane = PaneMode::main;
    switchConversation(std::move(target));
}

void WorkbenchScreenState::openDMByConv(qint64 conversationId) {
    if (!mounted())
        return;
    Peer peer;
    peer.conversationId = conversationId;
    peer.peerId = 0;
    peer.name = QStringLiteral("同事");
    peer.unread = 0;
    for (const Peer& existing : lists_.peers) {
        if (existing.conversationId == conversationId) {
            peer = existing;
            break;
        }
    }
    startDetached(lcWorkbench, "opening a conversation", selectPeer(std::move(peer)));
}

QCoro::Task<void> WorkbenchScreenState::openTaskSession(qint64 digitalEmployeeId) {
    QPointer<WorkbenchScreenState> self(this);
    if (!mounted() || !app_)
        co_return;
    const std::shared_ptr<ApiClient> api = app_->api;
    // The employee is looked up in a fresh list from the server rather than in lists_.des.
    const Outcome<QList<DigitalEmployee>> des = co_await outcomeOf(api->digitalEmployees());
    if (!self || !mounted())
        co_return;
    if (!des.ok()) {
        showError(QStringLiteral("打开会话失败：") + des.failure());
        co_return;
    }
    std::optional<DigitalEmployee> found;
    for (const DigitalEmployee& employee : des.value()) {
        if (employee.id == digitalEmployeeId) {
            found = employee;
            break;
        }
    }
    if (!found) {
        showError(QStringLiteral("未找到关联数字员工"), 4000);
        co_return;
    }
    // The fetched list only finds the employee; the sidebar's list stays as it is.
    setPane(PaneMode::main);
    co_await selectDE(*found);
}

} // namespace torvane
