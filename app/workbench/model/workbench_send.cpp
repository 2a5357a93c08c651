#include "workbench/model/workbench_screen_state.h"

#include "api/outcome.h"
#include "platform/clock.h"
#include "session/app_state.h"
#include "util/detached_task.h"
#include "util/log_categories.h"

namespace torvane {

Message WorkbenchScreenState::userRow(const QString& text,
                                      const QList<Attachment>& attachments) const {
    Message row;
    row.role = QStringLiteral("user");
    row.content = text;
    row.createdAt = nowClockText();
    row.attachments = attachments;
    row.senderId = userId();
    return row;
}

void WorkbenchScreenState::appendEntry(const ChatEntryPtr& entry) {
    conv_.entries.append(entry);
    touch(WorkbenchAspect::Entries);
}

bool WorkbenchScreenState::removeEntry(const ChatEntryPtr& entry) {
    // By identity: rows may have been added after it meanwhile.
    const qsizetype at = conv_.entries.indexOf(entry);
    if (at < 0)
        return false;
    conv_.entries.removeAt(at);
    touch(WorkbenchAspect::Entries);
    return true;
}

void WorkbenchScreenState::serverCancel(QString kind, QString sid) {
    if (!app_)
        return;
    // A failed cancel shows nothing.
    startDetached(lcStream, "cancelling the reply on the server",
                  app_->api->cancelStream(std::move(kind), std::move(sid)));
}

QCoro::Task<void> WorkbenchScreenState::send(std::optional<qint64> appendToPaperId) {
    if (!mounted() || !app_)
        co_return;
    const QString raw = composer_.text.trimmed();
    const QString text = withoutExerciseMarkers(raw);
    if (text.isEmpty() || replies_.busy)
        co_return;
    switch (conv_.kind) {
    case ConvKind::dm:
        setComposerText(QString());
        co_await sendDM(text);
        co_return;
    case ConvKind::group:
        if (!conv_.group || !conv_.convId)
            co_return;
        setComposerText(QString());
        sendToGroup(text);
        co_return;
    case ConvKind::de:
        // Nothing open: nothing is sent and the composer keeps its text.
        if (!conv_.de)
            co_return;
        setComposerText(QString());
        sendToDe(raw, text, appendToPaperId);
        co_return;
    }
}

std::optional<QList<Attachment>> WorkbenchScreenState::openReplyRows(const QString& text,
                                                                     Message placeholder) {
    const std::optional<QList<Attachment>> attachments =
        composer_.pendingAttachments.isEmpty()
            ? std::nullopt
            : std::optional<QList<Attachment>>(composer_.pendingAttachments);

    appendEntry(makeEntry(userRow(text, attachments.value_or(QList<Attachment>()))));
    replies_.busy = true;
    placeholder.role = QStringLiteral("assistant");
    replies_.streamingEntry = makeEntry(std::move(placeholder));
    appendEntry(replies_.streamingEntry);
    composer_.pendingAttachments = {};
    return attachments;
}

void WorkbenchScreenState::sendToDe(const QString& raw, const QString& text,
                                    std::optional<qint64> appendToPaperId) {
    const qint64 d = conv_.de->id;
    const std::optional<QList<Attachment>> attachments = openReplyRows(text, Message());
    // An earlier reply of this employee that still runs here (never shown again) ends now: a
    // new reply takes its place.
    DeReply& reply = replies_.de[d];
    reply.sub.reset();
    reply.startedAtMs = Clock::nowMs();
    reply.buffer.clear();
    reply.shownBefore.clear();
    reply.syncedSize.reset();
    reply.lastUserText = text;
    replies_.deParkedEntries[d] = {};
    // A row cut short earlier is no longer the session's open reply: a later whole reply of
    // the session answers the new question, not that one.
    replies_.deCut.erase(d);
    touch(WorkbenchAspect::Reply | WorkbenchAspect::Composer);

    scrollToBottom();
    startDetached(lcWorkbench, "refreshing the employees' order", refreshDEOrder());

    std::optional<qint64> sid;
    if (conv_.convIdText) {
        bool ok = false;
        const qint64 parsed = conv_.convIdText->toLongLong(&ok);
        if (ok)
            sid = parsed;
    }
    reply.sid = sid;

    ApiClient::DEMessageOptions options;
    options.attachments = attachments;
    if (isEduEdition()) {
        options.grade = edu_.grade;
        options.track = edu_.track;
    }
    options.appendToPaperId = appendToPaperId;
    // The employee receives the text with its exercise markers.
    reply.sub = StreamHandle(app_->api->streamDEMessage(d, sid, raw, options).release());
    SseStream* stream = reply.sub.get();
    connect(stream, &SseStream::event, this,
            [this, d](const SSEEvent& event) { onDeSSE(d, event); });
    connect(stream, &SseStream::failed, this, [this, d, stream](const QString& message) {
        DeStreamEnd end;
        // A reply that broke off on its way keeps what came; one that never began says why.
        end.cut = stream->bodyStarted();
        const auto it = replies_.de.find(d);
        if (!end.cut || it == replies_.de.end() || it->second.buffer.isEmpty())
            end.errorText = streamErrorText(message);
        endDeStream(d, std::move(end));
    });
    connect(stream, &SseStream::ended, this, [this, d, stream] {
        if (replies_.isDeStreaming(d)) {
            if (const std::optional<SSEEvent> said = eventOfAnswer(stream->answer())) {
                // The server answered in one piece instead of streaming; a "done" reloads the
                // lists itself.
                onDeSSE(d, *said);
                if (said->event == QLatin1String("done"))
                    return;
            } else {
                // Nothing ended the reply before its stream closed: no "done" came, so what it
                // shows may be only part of the reply.
                DeStreamEnd end;
                end.cut = true;
                endDeStream(d, std::move(end));
            }
        }
        startDetached(lcWorkbench, "reloading the lists", loadLists(ListLoad::quiet));
    });
    stream->start();
}

void WorkbenchScreenState::sendToGroup(const QString& text) {
    const Group group = *conv_.group;
    Message placeholder;
    // The reply is named after the digital employee that the first mention names.
    if (const std::optional<QString> mentioned = firstMentionName(text)) {
        for (const DigitalEmployee& employee : lists_.des) {
            if (employee.name == *mentioned) {
                placeholder.senderName = employee.name;
                break;
            }
        }
    }
    const std::optional<QList<Attachment>> attachments =
        openReplyRows(text, std::move(placeholder));
    replies_.groupStreamSid = QString::number(group.id);
    replies_.groupBuffer.clear();
    replies_.groupSyncedSize.reset();
    // An earlier cut row answers an earlier question: a later whole reply is not its own.
    replies_.groupCut.reset();
    touch(WorkbenchAspect::Reply | WorkbenchAspect::Composer);

    scrollToBottom();

    replies_.groupSub =
        StreamHandle(app_->api->streamGroupMessage(group.id, text, attachments).release());
    SseStream* stream = replies_.groupSub.get();
    connect(stream, &SseStream::event, this, [this](const SSEEvent& event) { onSSE(event); });
    connect(stream, &SseStream::failed, this, [this, stream](const QString& message) {
        // As for a digital employee: a reply that broke off keeps what came.
        if (!stream->bodyStarted()) {
            finishStream(streamErrorText(message));
            return;
        }
        markStreamingRowCut();
        finishStream(replies_.groupBuffer.isEmpty() ? std::optional(streamErrorText(message))
                                                    : std::nullopt);
    });
    connect(stream, &SseStream::ended, this, [this, stream] {
        if (replies_.busy) {
            if (const std::optional<SSEEvent> said = eventOfAnswer(stream->answer())) {
                onSSE(*said); // answered in one piece
            } else {
                markStreamingRowCut(); // closed without "done"
                finishStream();
            }
        }
        startDetached(lcWorkbench, "reloading the lists", loadLists(ListLoad::quiet));
    });
    stream->start();
}

QCoro::Task<void> WorkbenchScreenState::sendDM(QString text) {
    QPointer<WorkbenchScreenState> self(this);
    if (!mounted() || !app_ || conv_.kind != ConvKind::dm || !conv_.peer || replies_.busy)
        co_return;
    const int g = conv_.gen;
    const Peer peer = *conv_.peer;
    const QList<Attachment> attachments = composer_.pendingAttachments;
    appendEntry(makeEntry(userRow(text, attachments)));
    Message sending;
    sending.role = QStringLiteral("assistant");
    sending.content = QStringLiteral("⏳ 发送中…");
    const ChatEntryPtr placeholder = makeEntry(std::move(sending));
    appendEntry(placeholder);
    composer_.pendingAttachments = {};
    replies_.busy = true;
    touch(WorkbenchAspect::Reply | WorkbenchAspect::Composer);
    scrollToBottom();

    const std::shared_ptr<ApiClient> api = app_->api;
    const Outcome<std::optional<qint64>> sent =
        co_await outcomeOf(api->sendPeerMessage(peer.peerId, text, attachments));
    if (!self || !mounted())
        co_return;
    if (isCurrent(g)) {
        removeEntry(placeholder);
        if (sent.ok()) {
            if (const std::optional<qint64> conversationId = sent.value()) {
                Peer opened = peer;
                opened.conversationId = *conversationId;
                conv_.peer = opened;
                conv_.convId = *conversationId;
                conv_.convIdText.reset();
                touch(WorkbenchAspect::Conversation);
                resetHistory();
                // The rows become the server's newest page, the message included once.
                co_await loadHistory(g);
                if (!self || !mounted())
                    co_return;
            }
        } else {
            Message failed;
            failed.role = QStringLiteral("assistant");
            failed.content = QStringLiteral("⚠️ 发送失败：") + sent.failure();
            appendEntry(makeEntry(std::move(failed)));
        }
        // A switch during the reload has cleared the flag already and may have started a send
        // of its own, which this must not end.
        if (isCurrent(g)) {
            replies_.busy = false;
            touch(WorkbenchAspect::Reply);
            scrollToBottom();
        }
    }
    startDetached(lcWorkbench, "reloading the lists", loadLists(ListLoad::quiet));
}

void WorkbenchScreenState::cancelStream(CancelCause cause) {
    if (conv_.kind == ConvKind::de && conv_.de) {
        const qint64 d = conv_.de->id;
        if (cause == CancelCause::switchAway && replies_.isDeStreaming(d)) {
            // The reply runs on in the background; its buffer keeps the raw text.
            settleStreamText();
            if (mounted()) {
                replies_.streamingEntry.reset();
                replies_.busy = false;
                touch(WorkbenchAspect::Reply);
            }
            return;
        }
        settleStreamText();
        const auto it = replies_.de.find(d);
        if (it != replies_.de.end()) {
            const std::optional<qint64> sid = it->second.sid;
            replies_.de.erase(it); // cancels the subscription
            if (sid)
                serverCancel(QStringLiteral("de"), QString::number(*sid));
        }
        replies_.deParkedEntries.erase(d);
        if (replies_.busy && mounted()) {
            // The detached row keeps what has streamed so far.
            stampEndTime(replies_.streamingEntry);
            replies_.busy = false;
            replies_.streamingEntry.reset();
            touch(WorkbenchAspect::Reply);
        }
        return;
    }
    replies_.groupSub.reset();
    if (replies_.groupStreamSid)
        serverCancel(QStringLiteral("group"), *replies_.groupStreamSid);
    if (replies_.busy)
        finishStream();
}

} // namespace torvane
