#include "workbench/model/workbench_screen_state.h"

#include "api/json_read.h"
#include "platform/clock.h"
#include "session/app_state.h"
#include "util/detached_task.h"
#include "util/log_categories.h"
#include "util/text_helpers.h"

#include <vector>

namespace torvane {

namespace {

// A "done" that only says the reply had already finished before we attached.
bool isAlreadyComplete(const SSEEvent& event) {
    return event.event == QLatin1String("done") && event.data.is_object() &&
           flagAt(event.data, "alreadyComplete");
}

// The newest session of every digital employee, employees in the order they first appear.
std::vector<std::pair<qint64, qint64>> latestSessions(const QList<Session>& sessions) {
    std::vector<std::pair<qint64, qint64>> latest;
    for (const Session& session : sessions) {
        if (session.digitalEmployeeId < 1)
            continue;
        const auto it = std::find_if(latest.begin(), latest.end(), [&](const auto& entry) {
            return entry.first == session.digitalEmployeeId;
        });
        if (it == latest.end())
            latest.emplace_back(session.digitalEmployeeId, session.id);
        else
            it->second = qMax(it->second, session.id);
    }
    return latest;
}

} // namespace

// ---- following a reply that only the server generates

QCoro::Task<void> WorkbenchScreenState::reattachResumeStream(qint64 d, qint64 sid, int gen) {
    if (!mounted() || !app_)
        co_return;
    if (const auto it = replies_.de.find(d); it != replies_.de.end() && it->second.sub)
        co_return; // a send or an earlier resume already follows this reply
    settleStreamText();
    DeReply& reply = replies_.de[d];
    reply.startedAtMs = Clock::nowMs();
    reply.sid = sid;
    replies_.deServerActive[d] = QString::number(sid);
    replies_.busy = true;
    if (const ChatEntryPtr cut = isCurrent(gen) ? shownCutReply(d, sid) : nullptr) {
        // The reply cut short here goes on in its own row: one row, which keeps what it showed
        // until the resumed text is longer.
        reply.shownBefore = cut->message->content;
        replies_.streamingEntry = cut;
        // As every reply on its way, it shows its time from its end on.
        cut->message->createdAt.reset();
        setCut(cut, false);
    } else {
        Message placeholder;
        placeholder.role = QStringLiteral("assistant");
        placeholder.content = stripBase64(reply.buffer);
        replies_.streamingEntry = makeEntry(std::move(placeholder));
        appendEntry(replies_.streamingEntry);
    }
    touch(WorkbenchAspect::Reply);
    scrollToBottom();

    // Stored before anything can run in between, so that the resume check of opening the
    // conversation and a reconcile pass never attach twice.
    std::unique_ptr<SseStream> opened = app_->api->resume(QString::number(sid));
    if (!opened) {
        const ChatEntryPtr followed = followedCutRow(d, sid);
        endDeStream(d);
        setCut(followed, true);
        co_return;
    }
    reply.sub = StreamHandle(opened.release());
    SseStream* stream = reply.sub.get();
    connect(stream, &SseStream::event, this, [this, d, sid, gen](const SSEEvent& event) {
        const bool complete = isAlreadyComplete(event);
        const bool whole = !complete && event.event == QLatin1String("done");
        const ChatEntryPtr followed = isCurrent(gen) ? followedCutRow(d, sid) : nullptr;
        if (followed && event.event == QLatin1String("error")) {
            // The cut row keeps its text and mark; the stored reply may still replace it.
            resumeEnded(d, sid, gen);
            return;
        }
        if (isCurrent(gen) && complete)
            dropEmptyPlaceholder();
        onDeSSE(d, event);
        if (!isCurrent(gen))
            return;
        // A reply of this session that was cut short here: the whole one has come (in its own
        // row, or in the cut row that followed it), or the server finished it before we
        // attached and stores it; until then the cut row says what it is.
        if (whole) {
            dropCutReply(d, sid);
        } else if (complete) {
            setCut(followed, true);
            if (shownCutReply(d, sid))
                startDetached(lcWorkbench, "taking the stored reply", takeStoredReply(d, gen));
        }
    });
    connect(stream, &SseStream::failed, this, [this, d, sid, gen](const QString&) {
        // Unlike a send, a failed resume shows no error: what streamed so far stays.
        if (isCurrent(gen))
            dropEmptyPlaceholder();
        resumeEnded(d, sid, gen);
    });
    connect(stream, &SseStream::ended, this, [this, d, sid, gen] {
        // Closed without "done": nothing ended the reply (an ended reply cancels its stream).
        resumeEnded(d, sid, gen);
    });
    stream->start();
}

void WorkbenchScreenState::dropEmptyPlaceholder() {
    settleStreamText();
    const ChatEntryPtr entry = replies_.streamingEntry;
    // A row cut short here that a resume fills again is the reply's only row: it stays.
    if (!entry || !entry->message || !entry->message->content.isEmpty() || isCutRow(entry))
        return;
    removeEntry(entry);
    replies_.streamingEntry.reset();
    touch(WorkbenchAspect::Reply);
}

void WorkbenchScreenState::resumeEnded(qint64 d, qint64 sid, int gen) {
    const ChatEntryPtr followed = isCurrent(gen) ? followedCutRow(d, sid) : nullptr;
    const ChatEntryPtr cut = isCurrent(gen) ? shownCutReply(d, sid) : nullptr;
    const auto it = replies_.de.find(d);
    const bool whole = followed && it != replies_.de.end() &&
                       holdsSyncedReply(followed, it->second.buffer, it->second.syncedSize);
    endDeStream(d);
    if (whole) {
        // The row took the server's stored copy while it was followed: nothing is missing.
        forgetCutRow(followed);
        startDetached(lcWorkbench, "reloading the lists", loadLists(ListLoad::quiet));
        return;
    }
    if (!followed && !cut) {
        reloadAfterResume(d, sid, gen);
        return;
    }
    // The reply was cut short here before: reloading the page would lose its text when the
    // server has not stored it. Its row (which kept the longer text) stays, marked as cut,
    // until the server's stored reply takes its place.
    setCut(followed, true);
    startDetached(lcWorkbench, "taking the stored reply", takeStoredReply(d, gen));
    startDetached(lcWorkbench, "reloading the lists", loadLists(ListLoad::quiet));
}

void WorkbenchScreenState::reloadAfterResume(qint64 d, qint64 sid, int gen) {
    if (isCurrent(gen) && isOpenDe(d) && conv_.convId == sid) {
        // The server holds the reply's final form: show its newest page again.
        resetHistory();
        startDetached(lcWorkbench, "loading the newest page", loadHistory(gen));
    }
    if (mounted()) {
        startDetached(lcWorkbench, "reloading the lists", loadLists(ListLoad::quiet));
    }
}

// ---- comparing local replies with the server's

QCoro::Task<void> WorkbenchScreenState::reconcileDeStreaming() {
    QPointer<WorkbenchScreenState> self(this);
    if (replies_.reconciling || !mounted() || !app_)
        co_return;
    const qint64 started = Clock::nowMs();
    if (replies_.lastReconcileAtMs && started - *replies_.lastReconcileAtMs < kReconcileIntervalMs)
        co_return;
    replies_.reconciling = true;
    const std::shared_ptr<ApiClient> api = app_->api;
    std::optional<QList<Session>> sessions;
    try {
        QList<Session> all = co_await api->sessions();
        sessions = std::move(all);
    } catch (...) {
        // The time is not recorded: the next list load tries again at once.
        logDroppedFailure(lcWorkbench,
                          QStringLiteral("loading the sessions to check running "
                                         "replies failed; tried at the next list load"));
    }
    if (!self)
        co_return;
    if (!sessions) {
        replies_.reconciling = false;
        co_return;
    }
    replies_.lastReconcileAtMs = started;

    const std::vector<std::pair<qint64, qint64>> latest = latestSessions(*sessions);
    for (const std::pair<qint64, qint64>& employee : latest) {
        if (!mounted())
            break;
        const qint64 d = employee.first;
        // A reply cut short in a first message ran in the newest session, now listed.
        adoptCutReplySession(d, employee.second);
        // A reply streaming here is asked about in its own session: another device may have
        // opened a newer one meanwhile.
        qint64 sid = employee.second;
        if (const auto it = replies_.de.find(d); it != replies_.de.end() && it->second.sid)
            sid = *it->second.sid;
        const std::optional<bool> active =
            co_await api->checkGenerationActive(QString::number(sid));
        if (!self)
            co_return;
        if (!mounted())
            break;
        if (!active)
            continue; // unknown: a failed check ends nothing and marks nothing
        if (!*active) {
            replies_.deServerActive.erase(d);
            const auto it = replies_.de.find(d);
            if (it != replies_.de.end() &&
                (it->second.startedAtMs == 0 ||
                 Clock::nowMs() - it->second.startedAtMs >= kYoungReplyMs))
                endDeStream(d);
            else if (it == replies_.de.end() && shownCutReply(d, sid)) {
                co_await takeStoredReply(d, conv_.gen); // the server may have finished it
                if (!self)
                    co_return;
            }
            continue;
        }
        replies_.deServerActive[d] = QString::number(sid);
        const auto it = replies_.de.find(d);
        const bool followed = it != replies_.de.end() && it->second.sub;
        if (isOpenDe(d) && conv_.convIdText == QString::number(sid) && !followed) {
            co_await reattachResumeStream(d, sid, conv_.gen);
            if (!self)
                co_return;
        }
    }
    // The sidebar's gears follow both maps.
    if (mounted())
        touch(WorkbenchAspect::Reply);
    replies_.reconciling = false;
}

} // namespace torvane
