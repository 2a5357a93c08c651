#include "workbench/model/workbench_screen_state.h"

#include "util/detached_task.h"
#include "util/log_categories.h"

#include "api/json_read.h"
#include "session/app_state.h"
#include "util/log.h"
#include "util/text_helpers.h"

namespace torvane {

namespace {

// The delta of a "token" event: its "text" when that is text.
QString tokenText(const Json& data) {
    if (const Json& text = valueAt(data, "text"); text.is_string())
        return qs(text.get<std::string>());
    return {};
}

// The text of a "report" event: its "content", or the data itself when it is not an object;
// cut at the length every other reply text is cut at.
QString reportText(const Json& data) {
    const Json& value = data.is_object() ? valueAt(data, "content") : data;
    QString text = value.is_null() ? QString() : textOf(value);
    capReplyLength(text);
    return text;
}

// The message of an "error" event.
QString errorMessage(const Json& data) {
    if (const Json& message = valueAt(data, "message"); message.is_string())
        return qs(message.get<std::string>());
    return QStringLiteral("未知错误");
}

std::optional<Approval> approvalOf(const Json& data) {
    try {
        return Approval::fromJson(data);
    } catch (const std::exception& error) {
        // An approval that is not an object cannot become a card.
        logLine(QStringLiteral("[workbench] 忽略无法读取的审批: ") +
                QString::fromUtf8(error.what()));
        return std::nullopt;
    }
}

Message reportRow(const QString& text) {
    Message row;
    row.role = QStringLiteral("assistant");
    row.content = text;
    row.msgType = QStringLiteral("report");
    return row;
}

} // namespace

// ---- the streamed text of the open reply

std::optional<qsizetype> WorkbenchScreenState::fillStreamingRow() {
    const ChatEntryPtr& entry = replies_.streamingEntry;
    if (!entry || !entry->message)
        return std::nullopt;
    // Only the open conversation's reply fills the placeholder.
    const QString* buffer = nullptr;
    if (conv_.kind == ConvKind::group) {
        buffer = &replies_.groupBuffer;
    } else if (conv_.kind == ConvKind::de && conv_.de) {
        const auto it = replies_.de.find(conv_.de->id);
        if (it != replies_.de.end())
            buffer = &it->second.buffer;
    }
    if (!buffer)
        return std::nullopt;
    QString text = stripBase64(*buffer);
    if (conv_.kind == ConvKind::de) {
        // A row cut short and followed again shows what it had until the reply outgrows it.
        const QString& before = replies_.de.at(conv_.de->id).shownBefore;
        if (text.size() < before.size())
            text = before;
    }
    entry->message->content = std::move(text);
    ++entry->version;
    touch(WorkbenchAspect::Rows, entry);
    return buffer->size();
}

// ---- a digital employee's reply

void WorkbenchScreenState::onDeSSE(qint64 d, const SSEEvent& event) {
    const bool current = mounted() && isOpenDe(d);
    const QString& name = event.event;
    if (name == QLatin1String("token")) {
        const QString delta = tokenText(event.data);
        if (delta.isEmpty())
            return;
        const auto it = replies_.de.find(d);
        if (it == replies_.de.end())
            return;
        it->second.buffer += delta;
        if (current && replies_.streamingEntry) {
            streamText_.markDirty(it->second.buffer.size());
            scrollToBottom();
        }
        return;
    }
    settleStreamText();
    if (name == QLatin1String("approval")) {
        std::optional<Approval> approval = approvalOf(event.data);
        if (!approval)
            return;
        if (current) {
            appendEntry(makeEntry(std::move(*approval)));
            scrollToBottom();
        } else {
            replies_.deParkedEntries[d].append(makeEntry(std::move(*approval)));
        }
    } else if (name == QLatin1String("report")) {
        if (!current) {
            endDeStream(d); // the report itself is not kept
            return;
        }
        const QString text = reportText(event.data);
        stampEndTime(replies_.streamingEntry);
        replies_.streamingEntry.reset(); // the row keeps what it has streamed
        replies_.busy = false;
        replies_.de.erase(d); // cancels the subscription
        // The reply has ended: the server no longer generates it, and cards parked while the
        // conversation was closed are not left behind.
        replies_.deServerActive.erase(d);
        QList<ChatEntryPtr> parked = replies_.deParkedEntries[d];
        replies_.deParkedEntries.erase(d);
        appendEntry(makeEntry(reportRow(text)));
        for (const ChatEntryPtr& entry : parked)
            appendEntry(entry);
        touch(WorkbenchAspect::Reply);
        scrollToBottom();
    } else if (name == QLatin1String("done")) {
        DeStreamEnd end;
        end.reply = extractReply(event.data);
        end.attachments = attachmentsFromDone(event.data);
        end.exercises = exercisesFromDone(event.data);
        endDeStream(d, std::move(end));
        startDetached(lcWorkbench, "reloading the lists", loadLists(ListLoad::quiet));
    } else if (name == QLatin1String("paper_appended")) {
        if (event.data.is_object())
            emit paperAppended(event.data);
    } else if (name == QLatin1String("error")) {
        DeStreamEnd end;
        end.errorText = QStringLiteral("⚠️ ") + errorMessage(event.data);
        endDeStream(d, std::move(end));
    }
}

void WorkbenchScreenState::endDeStream(qint64 d, DeStreamEnd end) {
    settleStreamText();
    std::optional<qint64> sid;
    QString question;
    QString streamed;
    std::optional<qsizetype> synced;
    if (const auto it = replies_.de.find(d); it != replies_.de.end()) {
        sid = it->second.sid;
        question = it->second.lastUserText;
        streamed = it->second.buffer;
        synced = it->second.syncedSize;
    }
    replies_.de.erase(d); // cancels the subscription
    replies_.deServerActive.erase(d);
    QList<ChatEntryPtr> extra;
    if (const auto it = replies_.deParkedEntries.find(d); it != replies_.deParkedEntries.end()) {
        extra = it->second;
        replies_.deParkedEntries.erase(it);
    }
    touch(WorkbenchAspect::Reply);
    // A reply that ends in the background leaves nothing behind: opening its conversation
    // again loads the history from the server.
    if (!mounted() || !isOpenDe(d))
        return;

    if (const ChatEntryPtr entry = replies_.streamingEntry; entry && entry->message) {
        // A row that holds the server's stored copy lacks nothing, whatever the stream's end.
        if (end.cut && holdsSyncedReply(entry, streamed, synced))
            end.cut = false;
        Message& message = *entry->message;
        if (end.reply)
            message.content = finalReplyText(message.content, *end.reply);
        if (end.errorText)
            message.content = *end.errorText;
        if (!end.attachments.isEmpty())
            message.attachments = end.attachments;
        if (!end.exercises.isEmpty())
            message.exercises = end.exercises;
        entry->cut = end.cut;
        ++entry->version;
        touch(WorkbenchAspect::Rows, entry);
        stampEndTime(entry);
        // A first message has no session yet: the recovery learns it first.
        if (end.cut)
            replies_.deCut[d] = CutReply{entry, sid.value_or(0), question, streamed};
    }
    replies_.busy = false;
    replies_.streamingEntry.reset();
    for (const ChatEntryPtr& entry : extra)
        appendEntry(entry);
    touch(WorkbenchAspect::Reply);
    scrollToBottom();
    maybeOpenExerciseSheet(end.exercises);
    if (end.cut && replies_.deCut.count(d))
        startDetached(lcWorkbench, "asking for the whole reply", recoverCutReply(d, conv_.gen));
}

void WorkbenchScreenState::maybeOpenExerciseSheet(const QList<Json>& exercises) {
    if (exercises.isEmpty() || replies_.exerciseSheetOpen || !mounted() || !exerciseSheetHook_)
        return;
    const std::optional<QList<Json>> kept = exercisesForSheet(exercises);
    if (!kept)
        return;
    replies_.exerciseSheetOpen = true;
    auto run = [](QPointer<WorkbenchScreenState> self, ExerciseSheetHook hook,
                  QList<Json> shown) -> QCoro::Task<void> {
        try {
            co_await hook(std::move(shown));
        } catch (...) {
            // A sheet that fails counts as closed.
            logDroppedFailure(lcWorkbench, QStringLiteral("the exercise sheet failed; counted "
                                                          "as closed"));
        }
        if (self)
            self->replies_.exerciseSheetOpen = false;
    };
    startDetached(lcWorkbench, "showing the exercise sheet",
                  run(QPointer<WorkbenchScreenState>(this), exerciseSheetHook_, *kept));
}

// ---- the group reply

void WorkbenchScreenState::onSSE(const SSEEvent& event) {
    const QString& name = event.event;
    if (name == QLatin1String("token")) {
        replies_.groupBuffer += tokenText(event.data);
        if (replies_.streamingEntry)
            streamText_.markDirty(replies_.groupBuffer.size());
        scrollToBottom();
        return;
    }
    settleStreamText();
    if (name == QLatin1String("approval")) {
        std::optional<Approval> approval = approvalOf(event.data);
        if (!approval)
            return;
        appendEntry(makeEntry(std::move(*approval)));
        scrollToBottom();
    } else if (name == QLatin1String("report")) {
        const QString text = reportText(event.data);
        stampEndTime(replies_.streamingEntry);
        replies_.streamingEntry.reset();
        replies_.busy = false;
        appendEntry(makeEntry(reportRow(text)));
        touch(WorkbenchAspect::Reply);
        scrollToBottom();
        replies_.groupSub.reset();
        replies_.groupStreamSid.reset();
    } else if (name == QLatin1String("done")) {
        if (const ChatEntryPtr entry = replies_.streamingEntry; entry && entry->message) {
            if (const std::optional<QString> reply = extractReply(event.data))
                entry->message->content = finalReplyText(entry->message->content, *reply);
            const QList<Attachment> attachments = attachmentsFromDone(event.data);
            if (!attachments.isEmpty())
                entry->message->attachments = attachments;
            ++entry->version;
            touch(WorkbenchAspect::Rows, entry);
        }
        finishStream();
    } else if (name == QLatin1String("error")) {
        finishStream(QStringLiteral("⚠️ ") + errorMessage(event.data));
    }
}

void WorkbenchScreenState::stampEndTime(const ChatEntryPtr& entry) {
    // A reply shows its time from its end on, however it ended, as a reloaded one would.
    if (!entry || !entry->message || entry->message->createdAt)
        return;
    entry->message->createdAt = nowClockText();
    ++entry->version;
    touch(WorkbenchAspect::Rows, entry);
}

void WorkbenchScreenState::markStreamingRowCut() {
    settleStreamText();
    const ChatEntryPtr entry = replies_.streamingEntry;
    // A row that holds the server's stored copy lacks nothing.
    if (!entry || !entry->message || !conv_.group ||
        holdsSyncedReply(entry, replies_.groupBuffer, replies_.groupSyncedSize))
        return;
    setCut(entry, true);
    // A chat_sync with the whole reply completes it.
    replies_.groupCut = CutReply{entry, conv_.group->id, QString(), replies_.groupBuffer};
}

void WorkbenchScreenState::finishStream(std::optional<QString> errorText) {
    settleStreamText();
    if (const ChatEntryPtr entry = replies_.streamingEntry; entry && entry->message) {
        if (errorText)
            entry->message->content = *errorText;
        ++entry->version;
        touch(WorkbenchAspect::Rows, entry);
        stampEndTime(entry);
    }
    replies_.busy = false;
    replies_.streamingEntry.reset();
    replies_.groupStreamSid.reset();
    replies_.groupSub.reset(); // cancels it, also from inside its own signal
    touch(WorkbenchAspect::Reply);
    scrollToBottom();
}

// ---- showing a reply again that ran on in the background

QCoro::Task<void> WorkbenchScreenState::tryResumeDe(qint64 d, qint64 sessionId, int gen) {
    QPointer<WorkbenchScreenState> self(this);
    if (!isCurrent(gen) || !app_)
        co_return;
    const std::shared_ptr<ApiClient> api = app_->api;
    // Never raises: a failed check reads as not generating.
    const Json answer = co_await api->generationActive(QString::number(sessionId));
    if (!self || !isCurrent(gen))
        co_return;
    if (!flagAt(answer, "active"))
        co_return; // a local reply the server does not report runs on in the background
    // Whether the reply still streams here is asked only now: it may have ended during the
    // check, and showing it again would leave a placeholder that nothing ends. The resume
    // stream copes with a reply that has just finished ("alreadyComplete").
    const auto it = replies_.de.find(d);
    const bool live = it != replies_.de.end() && it->second.sub;
    if (live)
        reattachDeStream(d);
    else
        co_await reattachResumeStream(d, sessionId, gen);
}

void WorkbenchScreenState::reattachDeStream(qint64 d) {
    const auto it = replies_.de.find(d);
    // A reply row already shown (a send while the history loaded) is not shown twice.
    if (!mounted() || it == replies_.de.end() || replies_.streamingEntry)
        return;
    QList<ChatEntryPtr> extra;
    if (const auto parked = replies_.deParkedEntries.find(d);
        parked != replies_.deParkedEntries.end()) {
        extra = parked->second;
        replies_.deParkedEntries.erase(parked);
    }
    const QString userText = it->second.lastUserText;
    if (!userText.isEmpty()) {
        // The history holds the question as the server stored it, with its exercise markers.
        const bool shown =
            std::any_of(conv_.entries.cbegin(), conv_.entries.cend(), [&](const ChatEntryPtr& e) {
                return e->message && e->message->role == QLatin1String("user") &&
                       withoutExerciseMarkers(e->message->content) ==
                           withoutExerciseMarkers(userText);
            });
        if (!shown) {
            Message row;
            row.role = QStringLiteral("user");
            row.content = userText;
            row.senderId = userId();
            appendEntry(makeEntry(std::move(row)));
        }
    }
    replies_.busy = true;
    Message placeholder;
    placeholder.role = QStringLiteral("assistant");
    placeholder.content = stripBase64(it->second.buffer);
    replies_.streamingEntry = makeEntry(std::move(placeholder));
    appendEntry(replies_.streamingEntry);
    for (const ChatEntryPtr& entry : extra)
        appendEntry(entry);
    touch(WorkbenchAspect::Reply);
    scrollToBottom();
}

} // namespace torvane
