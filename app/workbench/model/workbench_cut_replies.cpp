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

QCoro::Task<void> WorkbenchScreenState::recoverCutReply(qint64 d, int gen) {
    QPointer<WorkbenchScreenState> self(this);
    const auto it = replies_.deCut.find(d);
    if (!isCurrent(gen) || !app_ || it == replies_.deCut.end())
        co_return;
    const qint64 sid = it->second.sid;
    if (!shownCutReply(d, sid))
        co_return;
    const std::shared_ptr<ApiClient> api = app_->api;
    const std::optional<bool> active = co_await api->checkGenerationActive(QString::number(sid));
    if (!self || !isCurrent(gen) || !active)
        co_return; // unknown: the next reconcile pass asks again
    if (*active)
        co_await reattachResumeStream(d, sid, gen); // its "done" replaces the cut row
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
    if (stored->id && conv_.knownIds.contains(*stored->id)) {
        removeEntry(entry); // an event has shown the server's reply already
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

} // namespace torvane
