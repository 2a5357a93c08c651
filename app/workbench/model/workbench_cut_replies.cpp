#include "workbench/model/workbench_screen_state.h"

#include "api/outcome.h"
#include "session/app_state.h"
#include "util/text_helpers.h"

namespace torvane {

namespace {

// The server's stored answer to `question` in a newest-first page: the message right after the
// newest user message with that text, when it is a reply with text.
std::optional<Message> storedAnswer(const QList<Message>& newestFirst, const QString& question) {
    const QString asked = withoutExerciseMarkers(question);
    for (qsizetype i = 0; i < newestFirst.size(); ++i) {
        const Message& message = newestFirst[i];
        if (message.role != QLatin1String("user") ||
            withoutExerciseMarkers(message.content) != asked)
            continue;
        if (i == 0)
            return std::nullopt; // nothing answers it yet
        const Message& answer = newestFirst[i - 1];
        if (answer.role != QLatin1String("assistant") || answer.content.trimmed().isEmpty())
            return std::nullopt;
        return answer;
    }
    return std::nullopt;
}

} // namespace

ChatEntryPtr WorkbenchScreenState::shownCutReply(qint64 d, qint64 sid) const {
    const auto it = replies_.deCut.find(d);
    if (it == replies_.deCut.end() || it->second.sid != sid || !mounted() || !isOpenDe(d) ||
        conv_.convIdText != QString::number(sid))
        return nullptr;
    ChatEntryPtr entry = it->second.entry.lock();
    if (!entry || !entry->cut || !conv_.entries.contains(entry))
        return nullptr;
    return entry;
}

ChatEntryPtr WorkbenchScreenState::followedCutRow(qint64 d, qint64 sid) const {
    const auto it = replies_.deCut.find(d);
    if (it == replies_.deCut.end() || it->second.sid != sid || !replies_.streamingEntry ||
        !isOpenDe(d))
        return nullptr;
    ChatEntryPtr entry = it->second.entry.lock();
    return entry == replies_.streamingEntry ? entry : nullptr;
}

ChatEntryPtr WorkbenchScreenState::shownGroupCutReply() const {
    const std::optional<CutReply>& cut = replies_.groupCut;
    if (!cut || !mounted() || conv_.kind != ConvKind::group || !conv_.group ||
        cut->sid != conv_.group->id)
        return nullptr;
    ChatEntryPtr entry = cut->entry.lock();
    if (!entry || !entry->cut || !conv_.entries.contains(entry))
        return nullptr;
    return entry;
}

bool WorkbenchScreenState::isCutRow(const ChatEntryPtr& entry) const {
    return entry &&
           (std::any_of(replies_.deCut.cbegin(), replies_.deCut.cend(),
                        [&](const auto& cut) { return cut.second.entry.lock() == entry; }) ||
            (replies_.groupCut && replies_.groupCut->entry.lock() == entry));
}

void WorkbenchScreenState::forgetCutRow(const ChatEntryPtr& entry) {
    std::erase_if(replies_.deCut,
                  [&](const auto& cut) { return cut.second.entry.lock() == entry; });
    if (replies_.groupCut && replies_.groupCut->entry.lock() == entry)
        replies_.groupCut.reset();
}

void WorkbenchScreenState::setCut(const ChatEntryPtr& entry, bool cut) {
    if (!entry || entry->cut == cut)
        return;
    entry->cut = cut;
    ++entry->version;
    touch(WorkbenchAspect::Rows, entry);
}

bool WorkbenchScreenState::adoptCutReplySession(qint64 d, std::optional<qint64> listed) {
    const auto it = replies_.deCut.find(d);
    if (it == replies_.deCut.end())
        return false;
    if (it->second.sid != 0)
        return true;
    const ChatEntryPtr entry = it->second.entry.lock();
    if (!mounted() || !isOpenDe(d) || !entry || !conv_.entries.contains(entry))
        return false;
    if (!conv_.convIdText) {
        if (!listed || *listed <= 0)
            return false;
        // The conversation takes the session its first message opened, as it takes one a
        // question names: later sends, events and the recovery then use it.
        conv_.convIdText = QString::number(*listed);
        touch(WorkbenchAspect::Conversation);
    }
    bool ok = false;
    const qint64 sid = conv_.convIdText->toLongLong(&ok);
    if (!ok || sid <= 0)
        return false;
    it->second.sid = sid;
    return true;
}

QCoro::Task<bool> WorkbenchScreenState::learnCutReplySession(qint64 d, int gen) {
    QPointer<WorkbenchScreenState> self(this);
    if (!isCurrent(gen) || !app_)
        co_return false;
    if (conv_.convIdText)
        co_return adoptCutReplySession(d, std::nullopt);
    const std::shared_ptr<ApiClient> api = app_->api;
    const Outcome<QList<Session>> sessions = co_await outcomeOf(api->sessions());
    // A failed list leaves it to the next reconcile pass, which lists the sessions too.
    if (!self || !isCurrent(gen) || !sessions.ok())
        co_return false;
    std::optional<qint64> latest;
    for (const Session& session : sessions.value()) {
        if (session.digitalEmployeeId == d && (!latest || session.id > *latest))
            latest = session.id;
    }
    co_return adoptCutReplySession(d, latest);
}

QCoro::Task<void> WorkbenchScreenState::recoverCutReply(qint64 d, int gen) {
    QPointer<WorkbenchScreenState> self(this);
    auto it = replies_.deCut.find(d);
    if (!isCurrent(gen) || !app_ || it == replies_.deCut.end())
        co_return;
    if (it->second.sid == 0) {
        const bool known = co_await learnCutReplySession(d, gen);
        if (!self || !known)
            co_return;
        it = replies_.deCut.find(d);
        if (it == replies_.deCut.end())
            co_return;
    }
    const qint64 sid = it->second.sid;
    if (!shownCutReply(d, sid))
        co_return;
    const std::shared_ptr<ApiClient> api = app_->api;
    const std::optional<bool> active = co_await api->checkGenerationActive(QString::number(sid));
    if (!self || !isCurrent(gen) || !active)
        co_return; // unknown: the next reconcile pass asks again
    if (*active)
        co_await reattachResumeStream(d, sid, gen); // the cut row follows the reply again
    else
        co_await takeStoredReply(d, gen);
}

void WorkbenchScreenState::dropCutReply(qint64 d, qint64 sid) {
    if (const ChatEntryPtr entry = shownCutReply(d, sid))
        removeEntry(entry);
    replies_.deCut.erase(d);
}

QCoro::Task<void> WorkbenchScreenState::takeStoredReply(qint64 d, int gen) {
    QPointer<WorkbenchScreenState> self(this);
    const auto it = replies_.deCut.find(d);
    if (!isCurrent(gen) || !app_ || it == replies_.deCut.end())
        co_return;
    const CutReply cut = it->second;
    const ChatEntryPtr entry = shownCutReply(d, cut.sid);
    if (!entry) {
        replies_.deCut.erase(d);
        co_return;
    }
    const std::shared_ptr<ApiClient> api = app_->api;
    const Outcome<MessagesPage> page =
        co_await outcomeOf(api->messages(QStringLiteral("de"), cut.sid));
    // A failed page keeps the cut row: the next reconcile pass asks again.
    if (!self || !isCurrent(gen) || !page.ok() || shownCutReply(d, cut.sid) != entry)
        co_return;
    std::optional<Message> stored = storedAnswer(page.value().messages, cut.question);
    if (!stored)
        co_return; // the server has nothing better than what is shown
    replies_.deCut.erase(d);
    // Another row shows the server's reply already (an event brought it): the cut row goes.
    // The cut row itself may be that row (it took the server's copy while it streamed): then it
    // only takes the whole text and loses its mark.
    if (stored->id && conv_.knownIds.contains(*stored->id) && entry->message->id != stored->id) {
        removeEntry(entry);
        co_return;
    }
    if (stored->id)
        conv_.knownIds.insert(*stored->id);
    stored->content = stripBase64(stored->content);
    entry->message = std::move(*stored);
    entry->cut = false;
    ++entry->version;
    touch(WorkbenchAspect::Rows, entry);
}

ChatEntryPtr WorkbenchScreenState::cutRowCompletedBy(const QString& content) const {
    const CutReply* cut = nullptr;
    ChatEntryPtr row;
    if (conv_.kind == ConvKind::group) {
        row = shownGroupCutReply();
        if (row)
            cut = &*replies_.groupCut;
    } else if (conv_.kind == ConvKind::de && conv_.de && conv_.convIdText) {
        if (const auto it = replies_.deCut.find(conv_.de->id); it != replies_.deCut.end()) {
            cut = &it->second;
            row = shownCutReply(conv_.de->id, cut->sid);
        }
    }
    // The server's message is the whole reply when it begins with what had streamed.
    if (!row || !row->message || row->message->id ||
        !content.trimmed().startsWith(cut->streamed.trimmed()))
        return nullptr;
    return row;
}

} // namespace torvane
