#include "workbench/model/workbench_screen_state.h"

#include "api/json_read.h"
#include "platform/timing.h"
#include "session/app_state.h"
#include "util/detached_task.h"
#include "util/log_categories.h"
#include "util/text_helpers.h"

namespace torvane {

namespace {

// The text form of a key's value, nothing when it is absent or null.
std::optional<QString> textOrNone(const Json& data, const char* key) {
    const Json& value = valueAt(data, key);
    if (value.is_null())
        return std::nullopt;
    return textOf(value);
}

// The integer in the text form of a key's value, nothing when absent or not an integer.
std::optional<qint64> integerOf(const Json& data, const char* key) {
    const std::optional<QString> text = textOrNone(data, key);
    if (!text)
        return std::nullopt;
    bool ok = false;
    const qint64 value = text->toLongLong(&ok);
    return ok ? std::optional<qint64>(value) : std::nullopt;
}

bool isUserMessage(const ChatEntryPtr& entry) {
    return entry->message && entry->message->role == QLatin1String("user");
}

} // namespace

// ---- the refresh

void WorkbenchScreenState::startPoll() {
    if (pollTimer_ || !mounted())
        return;
    pollTimer_ = new QTimer(this);
    pollTimer_->setObjectName(QStringLiteral("workbenchPoll"));
    pollTimer_->setInterval(Timing::scaledMs(std::chrono::milliseconds(kPollIntervalMs)));
    connect(pollTimer_, &QTimer::timeout, this, &WorkbenchScreenState::pollTick);
    pollTimer_->start();
}

void WorkbenchScreenState::pollTick() {
    // While the open conversation sends or streams, its end reloads the lists anyway.
    if (!mounted() || replies_.busy)
        return;
    // Nothing is awaited: a slow tick does not hold up the next one.
    startDetached(lcWorkbench, "reloading the lists", loadLists(ListLoad::quiet));
    if (receptionEntry_.asksOnRefresh()) {
        startDetached(lcWorkbench, "loading the reception queue", receptionEntry_.load());
    }
    startDetached(lcWorkbench, "loading the intelligence count", intelEntry_.load());
}

// ---- the event stream

void WorkbenchScreenState::startEvents() {
    if (eventsSub_ || !mounted() || !app_ || !app_->api)
        return;
    if (!eventsReopen_) {
        eventsReopen_ = new QTimer(this);
        eventsReopen_->setObjectName(QStringLiteral("workbenchEventsReopen"));
        eventsReopen_->setSingleShot(true);
        eventsReopen_->setInterval(Timing::scaledMs(std::chrono::milliseconds(kEventsReopenMs)));
        connect(eventsReopen_, &QTimer::timeout, this, &WorkbenchScreenState::startEvents);
    }
    // The client current now: after a drop the stream is opened with whichever client the
    // session holds by then.
    try {
        eventsSub_ = StreamHandle(app_->api->events().release());
    } catch (...) {
        logDroppedFailure(lcStream, QStringLiteral("opening the event stream failed; tried "
                                                   "again later"));
        eventsSub_.reset();
    }
    if (!eventsSub_) {
        eventsReopen_->start();
        return;
    }
    SseStream* stream = eventsSub_.get();
    connect(stream, &SseStream::event, this, &WorkbenchScreenState::onServerEvent);
    // One network drop must not end live messages, questions and presence for the session.
    connect(stream, &SseStream::failed, this, [this](const QString&) { onEventsEnded(); });
    connect(stream, &SseStream::ended, this, [this] { onEventsEnded(); });
    stream->start();
}

void WorkbenchScreenState::onEventsEnded() {
    eventsSub_.reset(); // (from inside its own signal: the handle deletes it later)
    if (mounted() && eventsReopen_)
        eventsReopen_->start();
}

void WorkbenchScreenState::onServerEvent(const SSEEvent& event) {
    if (!mounted())
        return;
    const Json& data = event.data;
    const QString type =
        data.is_object() ? textOrNone(data, "type").value_or(QString()) : QString();
    const auto reloadLists = [this] {
        startDetached(lcWorkbench, "reloading the lists", loadLists(ListLoad::quiet));
    };
    if (type == QLatin1String("de_dm")) {
        onDeDmEvent(data);
        reloadLists();
    } else if (type == QLatin1String("agent_question")) {
        onAgentQuestion(data);
    } else if (type == QLatin1String("agent_question_resolved")) {
        onAgentQuestionResolved(data);
    } else if (type == QLatin1String("chat_sync")) {
        onChatSync(data);
    } else if (type == QLatin1String("device_presence") || type == QLatin1String("notification") ||
               type == QLatin1String("event") || event.event == QLatin1String("notification")) {
        reloadLists();
    }
}

void WorkbenchScreenState::onDeDmEvent(const Json& data) {
    if (!data.is_object() || !mounted() || conv_.kind != ConvKind::de || !conv_.de)
        return;
    if (textOrNone(data, "deId") != QString::number(conv_.de->id) || !conv_.convIdText ||
        textOrNone(data, "sessionId").value_or(QString()) != *conv_.convIdText)
        return;
    const QString content = textOrNone(data, "content").value_or(QString());
    if (content.isEmpty())
        return;
    Message row;
    row.role = QStringLiteral("assistant");
    // Cleaned like the same message in a history page.
    row.content = shownMessageText(content);
    row.msgType = textOrNone(data, "msgType") == QLatin1String("report")
                      ? QStringLiteral("report")
                      : QStringLiteral("assistant");
    appendEntry(makeEntry(std::move(row)));
    scrollToBottom();
}

// ---- questions of digital employees

bool WorkbenchScreenState::isQuestionForCurrentConv(const PendingQuestion& question) const {
    switch (conv_.kind) {
    case ConvKind::de:
        if (!conv_.de)
            return false;
        if (!question.deId.isEmpty())
            return question.deId == QString::number(conv_.de->id);
        if (!question.conversationId.isEmpty() &&
            question.conversationId == conv_.convIdText.value_or(QString()))
            return true;
        return replies_.isDeStreaming(conv_.de->id);
    case ConvKind::group:
        return conv_.group && !question.conversationId.isEmpty() &&
               question.conversationId == QString::number(conv_.group->id);
    case ConvKind::dm:
        return conv_.peer && !question.conversationId.isEmpty() &&
               question.conversationId == QString::number(conv_.peer->conversationId);
    }
    return false;
}

void WorkbenchScreenState::showQuestionSheet(const PendingQuestion& question) {
    if (!mounted())
        return;
    questions_.sheetOpen = true;
    questions_.shownId = question.toolCallId;
    emit questionSheetRequested(question);
}

void WorkbenchScreenState::onAgentQuestion(const Json& data) {
    if (!data.is_object() || !mounted())
        return;
    const QString id = textOrNone(data, "toolCallId").value_or(QString());
    if (id.isEmpty() || questions_.pending.count(id) || questions_.handled.contains(id) ||
        questions_.waiting.contains(id))
        return;
    if (!data.contains("request"))
        return;
    PendingQuestion question;
    question.toolCallId = id;
    question.request = data["request"];
    question.conversationId = textOrNone(data, "conversationId").value_or(QString());
    question.deId = textOrNone(data, "deId").value_or(QString());

    if (isQuestionForCurrentConv(question)) {
        // A conversation opened without a session takes the one the question names; later
        // sends and events then use it.
        if (!question.conversationId.isEmpty() && !conv_.convIdText) {
            conv_.convIdText = question.conversationId;
            touch(WorkbenchAspect::Conversation);
        }
        questions_.pending[id] = question;
        questions_.waiting.append(id);
        if (!questions_.sheetOpen)
            showQuestionSheet(question);
        return;
    }
    showError(QStringLiteral("数字员工发来选择项，请切换到对应会话回答"), kQuestionElsewhereMs);
    questions_.pending[id] = question;
    startDetached(lcWorkbench, "reloading the lists", loadLists(ListLoad::quiet));
}

void WorkbenchScreenState::onAgentQuestionResolved(const Json& data) {
    if (!data.is_object() || !mounted())
        return;
    const QString id = textOrNone(data, "toolCallId").value_or(QString());
    if (id.isEmpty())
        return;
    const bool wasHandled = questions_.handled.contains(id);
    // Whether the question was seen here and belongs to the open conversation, asked before its
    // record goes: the echo of an answer given elsewhere goes only there.
    const auto record = questions_.pending.find(id);
    const bool belongsHere =
        record != questions_.pending.end() && isQuestionForCurrentConv(record->second);
    questions_.pending.erase(id);
    questions_.waiting.removeAll(id);
    questions_.handled.insert(id);
    if (questions_.sheetOpen && questions_.shownId == id) {
        questions_.shownId.reset();
        questions_.sheetOpen = false;
        emit questionSheetClosed(id);
    }
    const QString answer = textOrNone(data, "answerText").value_or(QString());
    if (!wasHandled && belongsHere && !answer.isEmpty())
        appendRemoteAnswer(answer);
}

void WorkbenchScreenState::appendRemoteAnswer(const QString& text) {
    if (text.isEmpty() || !mounted())
        return;
    const bool shown =
        std::any_of(conv_.entries.cbegin(), conv_.entries.cend(), [&](const ChatEntryPtr& entry) {
            return isUserMessage(entry) && entry->message->content == text;
        });
    if (shown)
        return;
    Message row;
    row.role = QStringLiteral("user");
    row.content = text;
    row.createdAt = nowClockText();
    row.senderId = userId();
    appendEntry(makeEntry(std::move(row)));
    scrollToBottom();
}

// ---- the server's copy of a message of the open conversation

void WorkbenchScreenState::replaceEntry(const ChatEntryPtr& row, const ChatEntryPtr& copy) {
    const qsizetype at = conv_.entries.indexOf(row);
    if (at >= 0)
        conv_.entries[at] = copy;
    // A reply cut short here is the copy from now on.
    for (auto& [d, cut] : replies_.deCut) {
        if (cut.entry.lock() == row)
            cut.entry = copy;
    }
    if (replies_.groupCut && replies_.groupCut->entry.lock() == row)
        replies_.groupCut->entry = copy;
    touch(WorkbenchAspect::Entries, copy);
}

void WorkbenchScreenState::onChatSync(const Json& data) {
    if (!data.is_object() || !mounted())
        return;
    const qint64 id = integerOf(data, "messageId").value_or(0);
    if (id == 0 || conv_.knownIds.contains(id))
        return;
    const QString scope = textOrNone(data, "scope").value_or(QString());
    if (scope == QLatin1String("dm")) {
        if (conv_.kind != ConvKind::de || !conv_.de || !conv_.convIdText ||
            textOrNone(data, "sessionId") != *conv_.convIdText)
            return;
    } else if (scope == QLatin1String("group")) {
        if (conv_.kind != ConvKind::group || !conv_.group ||
            textOrNone(data, "conversationId") != QString::number(conv_.group->id))
            return;
    } else {
        return; // colleague chats are not synchronised this way
    }
    const bool agent = textOrNone(data, "senderType") == QLatin1String("agent");
    const QString content = textOrNone(data, "content").value_or(QString());
    if (content.isEmpty())
        return;
    const std::optional<qint64> senderId = integerOf(data, "senderId");
    // A colleague's message in a group is nobody's local copy, and is not the user's own. A
    // digital-employee session has no colleagues: whatever sender id the server gives the
    // user's own message there ("0" and the like), it is the user's.
    const bool colleague =
        scope == QLatin1String("group") && !agent && senderId && *senderId != userId();
    settleStreamText();

    const auto matched = [&](const ChatEntryPtr& row, const ChatEntryPtr& copy) {
        replaceEntry(row, copy);
        conv_.knownIds.insert(id);
        scrollToBottom();
    };
    const auto withId = [id](const ChatEntryPtr& row) {
        auto copy = std::make_shared<ChatEntry>(*row);
        copy->message->id = id;
        ++copy->version;
        return copy;
    };

    if (!agent && !colleague) {
        // The local row shows the text without its exercise markers; the server keeps them.
        const QString shown = withoutExerciseMarkers(content);
        for (qsizetype i = conv_.entries.size() - 1; i >= 0; --i) {
            const ChatEntryPtr row = conv_.entries[i];
            if (isUserMessage(row) && !row->message->id &&
                withoutExerciseMarkers(row->message->content) == shown) {
                matched(row, withId(row));
                return;
            }
        }
    } else if (agent) {
        const ChatEntryPtr streaming = replies_.streamingEntry;
        if (replies_.busy && streaming && streaming->message &&
            streaming->message->role == QLatin1String("assistant") &&
            !streaming->message->isReport()) {
            // The streaming reply takes the server's copy; later tokens extend the server's text.
            ChatEntryPtr copy = withId(streaming);
            copy->message->content = stripBase64(content);
            replies_.streamingEntry = copy;
            if (conv_.kind == ConvKind::group) {
                replies_.groupBuffer = content;
                replies_.groupSyncedSize = content.size();
            } else if (conv_.de) {
                if (const auto it = replies_.de.find(conv_.de->id); it != replies_.de.end()) {
                    it->second.buffer = content;
                    it->second.syncedSize = content.size();
                }
            }
            touch(WorkbenchAspect::Reply);
            matched(streaming, copy);
            return;
        }
        // A finished reply's row holds the cleaned text.
        const QString shown = stripBase64(content);
        // A row cut short takes the server's whole reply: nothing is missing from it any more.
        const ChatEntryPtr cut = cutRowCompletedBy(content);
        for (qsizetype i = conv_.entries.size() - 1; i >= 0; --i) {
            const ChatEntryPtr row = conv_.entries[i];
            if (row == cut || (row->message && row->message->role == QLatin1String("assistant") &&
                               !row->message->id && !row->message->isReport() &&
                               row->message->content == shown)) {
                ChatEntryPtr copy = withId(row);
                if (isCutRow(row)) {
                    copy->message->content = shown;
                    copy->cut = false;
                    forgetCutRow(row);
                }
                matched(row, copy);
                return;
            }
        }
    }

    Message message;
    message.id = id;
    // As a history page gives it: a colleague's message carries no role of the user's own.
    message.role = agent       ? QStringLiteral("assistant")
                   : colleague ? QString()
                               : QStringLiteral("user");
    message.content = shownMessageText(content);
    message.createdAt = textOrNone(data, "createdAt").value_or(nowClockText());
    message.senderId = senderId;
    message.senderName = textOrNone(data, "senderName");
    appendEntry(makeEntry(std::move(message)));
    conv_.knownIds.insert(id);
    scrollToBottom();
}

} // namespace torvane
