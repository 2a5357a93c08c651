// The composer's operations (mentions, pasting and picking attachments) and the bubble menu's
// (copying, forwarding, voice to text).

#include "workbench/model/workbench_screen_state.h"

#include "api/outcome.h"
#include "platform/clock.h"
#include "platform/native_services.h"
#include "session/app_state.h"
#include "ui/de_style.h"
#include "util/detached_task.h"
#include "util/log_categories.h"
#include "util/text_helpers.h"

#include <QCoroSignal>

namespace torvane {

namespace {

// The first sign of how a forwarded reply's request went: the server answered and the reply
// runs (its first event or its end), or the request failed. Later failures are not reported.
class ForwardWatch : public QObject {
    Q_OBJECT
public:
    // Each of the stream's four signals can end the watch. settle ignores every call after the
    // first, so the first signal decides: event and ended mean success, failed carries its
    // message, and destruction counts as a failure. The watch is the connection context, so the
    // connections go away when the watch is destroyed.
    explicit ForwardWatch(SseStream* stream) {
        connect(stream, &SseStream::event, this, [this] { settle(std::nullopt); });
        connect(stream, &SseStream::ended, this, [this] { settle(std::nullopt); });
        connect(stream, &SseStream::failed, this,
                [this](const QString& message) { settle(message); });
        // A stream cancelled before it said anything (the application quits): not sent.
        connect(stream, &QObject::destroyed, this,
                [this] { settle(QStringLiteral("连接已关闭")); });
    }
    bool isSettled() const { return settled_; }
    const std::optional<QString>& error() const { return error_; }

signals:
    void done();

private:
    // settled_ is set before done is emitted, so a slot woken by done already sees isSettled()
    // true.
    void settle(std::optional<QString> error) {
        if (settled_)
            return;
        settled_ = true;
        error_ = std::move(error);
        emit done();
    }

    bool settled_ = false;
    std::optional<QString> error_;
};

} // namespace

// ---- mentions

std::optional<WorkbenchScreenState::MentionContext> WorkbenchScreenState::mentionContext() const {
    if (conv_.kind != ConvKind::group || !conv_.group)
        return std::nullopt;
    const QString& text = composer_.text;
    const int cursor = composer_.cursor;
    // A cursor outside the text, such as -1, counts the whole text as lying before it. Example:
    // text "hi @li", cursor 6 gives before "hi @li", at 3 and query "li".
    const QString before =
        cursor < 0 || cursor > text.size() ? text : text.left(static_cast<qsizetype>(cursor));
    const qsizetype at = before.lastIndexOf(QLatin1Char('@'));
    if (at < 0)
        return std::nullopt;
    const QString query = before.mid(at + 1);
    // A space in the query ends the mention. "@li na" gives the query "li na", so the popup closes
    // once a space is typed after the name.
    for (const QChar c : query) {
        if (c.isSpace() || c == QLatin1Char('@'))
            return std::nullopt;
    }
    return MentionContext{static_cast<int>(at), query};
}

QList<MentionItem> WorkbenchScreenState::mentionCandidates(const QString& query) const {
    // Matching is a case-insensitive substring test. An empty query (just "@") matches every
    // object record.
    const QString q = query.toLower();
    QList<MentionItem> out;
    for (const Json& record : lists_.directory) {
        if (!record.is_object())
            continue;
        const QString name = textAt(record, "display_name", textAt(record, "username"));
        const QString department = textAt(record, "department");
        if (name.toLower().contains(q) || department.toLower().contains(q))
            out.append(MentionItem{name, QStringLiteral("同事")});
    }
    // Digital employees are offered only in groups of type "all". They follow the colleagues in
    // list order, with no removal of duplicates.
    if (conv_.group && conv_.group->type == QLatin1String("all")) {
        for (const DigitalEmployee& employee : lists_.des) {
            if (employee.name.toLower().contains(q))
                out.append(MentionItem{employee.name, QStringLiteral("数字员工")});
        }
    }
    return out;
}

void WorkbenchScreenState::onInputChanged() {
    if (!mounted())
        return;
    // Recomputed from scratch on every edit; without a context, an open popup is closed.
    const std::optional<MentionContext> context = mentionContext();
    if (!context) {
        if (composer_.mentionOpen)
            closeMention();
        return;
    }
    composer_.mentionStart = context->at;
    composer_.mentionItems = mentionCandidates(context->query);
    // The first candidate is preselected. With no match the popup still opens, with index -1.
    composer_.mentionIndex = composer_.mentionItems.isEmpty() ? -1 : 0;
    ++composer_.mentionRevision;
    composer_.mentionOpen = true;
    touch(WorkbenchAspect::Composer);
}

void WorkbenchScreenState::setMentionIndex(int index) {
    // -1 is allowed and means nothing is selected. An index out of range, or equal to the current
    // one, changes nothing and touches nothing.
    if (!composer_.mentionOpen || index < -1 || index >= composer_.mentionItems.size() ||
        index == composer_.mentionIndex)
        return;
    composer_.mentionIndex = index;
    touch(WorkbenchAspect::Composer);
}

void WorkbenchScreenState::selectMention(const MentionItem& item) {
    const int start = composer_.mentionStart;
    const QString& text = composer_.text;
    if (start < 0 || start > text.size())
        return;
    const int cursor = composer_.cursor;
    // The text from the "@" up to the cursor is replaced; a cursor before the "@" or past the end
    // replaces up to the end. Example: "hi @li there", start 3, cursor 6, name "Li Na" gives "hi "
    // + "@Li Na " + " there", with the cursor at 3+7=10.
    const int end = cursor < start || cursor > text.size() ? static_cast<int>(text.size()) : cursor;
    const QString inserted = QLatin1Char('@') + item.name + QLatin1Char(' ');
    const QString next = text.left(start) + inserted + text.mid(end);
    // The popup is closed first, then the text is set with the cursor just after the inserted
    // space.
    closeMention();
    setComposerText(next, start + static_cast<int>(inserted.size()));
}

// ---- attachments

void WorkbenchScreenState::removePendingAttachment(int index) {
    if (index < 0 || index >= composer_.pendingAttachments.size())
        return;
    QList<Attachment> copy = composer_.pendingAttachments;
    copy.removeAt(index);
    setPendingAttachments(std::move(copy));
}

QCoro::Task<void> WorkbenchScreenState::handlePaste() {
    // The uploading flag lets only one upload run at a time, whether from a paste or from the
    // picker.
    if (!mounted() || !app_ || composer_.uploading)
        co_return;
    QByteArray png;
    try {
        png = NativeServices::clipboard().imagePng();
    } catch (...) {
        // A clipboard that cannot be read holds no image.
        logDroppedFailure(lcWorkbench, QStringLiteral("reading the clipboard failed; no picture "
                                                      "to paste"));
    }
    // An empty result covers both cases: no image on the clipboard, or a failed read.
    if (png.isEmpty())
        co_return;
    QPointer<WorkbenchScreenState> self(this);
    std::shared_ptr<ApiClient> api = app_->api;
    // The flag is set and shown before the await. It is cleared after the upload whatever the
    // outcome, as long as the state is still mounted.
    composer_.uploading = true;
    touch(WorkbenchAspect::Composer);
    // The millisecond timestamp keeps each pasted file name distinct.
    const QString name = QStringLiteral("pasted-%1.png").arg(Clock::nowMs());
    const Outcome<QList<Attachment>> upload = co_await outcomeOf(api->uploadBytes(name, png));
    if (!self || !mounted())
        co_return;
    if (!upload.ok())
        showError(QStringLiteral("图片粘贴上传失败：") + upload.failure());
    else if (!upload.value().isEmpty())
        composer_.pendingAttachments = composer_.pendingAttachments + upload.value();
    composer_.uploading = false;
    touch(WorkbenchAspect::Composer);
}

void WorkbenchScreenState::pickFiles() {
    if (!mounted() || composer_.uploading)
        return;
    QPointer<WorkbenchScreenState> self(this);
    // The callback may run long after this call returns; the QPointer tells whether the state
    // still exists. Empty paths are dropped first.
    NativeServices::filePicker().pickFiles(FilePicker::Pick::Several, [self](QStringList paths) {
        paths.removeAll(QString());
        // A paste may have started an upload while the picker was open: one at a time.
        if (!self || !self->mounted() || paths.isEmpty() || self->composer_.uploading ||
            !self->app_)
            return;
        // A coroutine lambda without captures: its parameters are copied into the coroutine frame,
        // so they outlive this callback, which captured variables would not.
        auto run = [](QPointer<WorkbenchScreenState> state, std::shared_ptr<ApiClient> api,
                      QStringList files) -> QCoro::Task<void> {
            state->composer_.uploading = true;
            state->touch(WorkbenchAspect::Composer);
            const Outcome<QList<Attachment>> upload = co_await outcomeOf(api->upload(files));
            if (!state || !state->mounted())
                co_return;
            // The batch goes in whole or not at all.
            if (upload.ok())
                state->composer_.pendingAttachments =
                    state->composer_.pendingAttachments + upload.value();
            state->composer_.uploading = false;
            state->touch(WorkbenchAspect::Composer);
            if (!upload.ok())
                state->showError(QStringLiteral("附件上传失败：") + upload.failure());
        };
        // Started without being awaited, so the picker callback returns at once.
        startDetached(lcWorkbench, "uploading attachments", run(self, self->app_->api, paths));
    });
}

// ---- bubble menu and forwarding

QList<WorkbenchScreenState::ForwardTarget> WorkbenchScreenState::forwardTargets() const {
    // Digital employees come first, then peers, then groups. The kind strings are the ones
    // forwardTo branches on, and only employees carry an icon.
    QList<ForwardTarget> out;
    for (const DigitalEmployee& employee : lists_.des)
        out.append({QStringLiteral("de"), employee.id, employee.name, deAvatarFor(employee).icon});
    for (const Peer& peer : lists_.peers)
        out.append({QStringLiteral("dm"), peer.peerId, peer.name, {}});
    for (const Group& group : lists_.groups)
        out.append({QStringLiteral("group"), group.id, group.name, {}});
    return out;
}

void WorkbenchScreenState::copyText(const QString& text) {
    NativeServices::clipboard().setText(text);
    // showError serves here as the short notice line, for success as well.
    showError(QStringLiteral("已复制"));
}

QCoro::Task<void> WorkbenchScreenState::forwardTo(ForwardTarget target, QString text) {
    if (!mounted() || !app_)
        co_return;
    QPointer<WorkbenchScreenState> self(this);
    std::shared_ptr<ApiClient> api = app_->api;
    std::optional<QString> failure;
    // A direct message is a plain request, and its outcome is awaited directly.
    if (target.kind == QLatin1String("dm")) {
        const Outcome<std::optional<qint64>> sent =
            co_await outcomeOf(api->sendPeerMessage(target.id, text));
        if (!sent.ok())
            failure = sent.failure();
    } else {
        // "de" streams to a digital employee; any other kind goes to the group stream.
        std::unique_ptr<SseStream> owned = target.kind == QLatin1String("de")
                                               ? api->streamDEMessage(target.id, std::nullopt, text)
                                               : api->streamGroupMessage(target.id, text);
        // A forwarded reply is produced on the server and shown when its conversation is
        // opened: it is read to its end, whether or not the workbench is still there.
        SseStream* stream = api->runDetached(std::move(owned));
        // The watch connects before start(), so a signal emitted during start() is still caught.
        auto watch = std::make_unique<ForwardWatch>(stream);
        stream->start();
        // Reported only once the server has taken the message.
        if (!watch->isSettled())
            co_await qCoro(watch.get(), &ForwardWatch::done);
        // An empty error means the first sign was the server answering.
        failure = watch->error();
    }
    if (!self || !mounted())
        co_return;
    if (failure)
        showError(QStringLiteral("转发失败：") + *failure);
    else
        showError(QStringLiteral("已转发到 ") + isolatedName(target.name));
}

QCoro::Task<std::optional<QString>> WorkbenchScreenState::voiceTranscript(Attachment attachment) {
    // A non-empty stored transcript is returned at once, with no request and no mounted test.
    if (attachment.transcript && !attachment.transcript->isEmpty())
        co_return attachment.transcript;
    if (!mounted() || !app_)
        co_return std::nullopt;
    // Transcription needs the stored key; without it the user is told, and nothing is returned.
    if (!attachment.key || attachment.key->isEmpty()) {
        showError(QStringLiteral("语音缺少存储 key，无法转写"));
        co_return std::nullopt;
    }
    QPointer<WorkbenchScreenState> self(this);
    std::shared_ptr<ApiClient> api = app_->api;
    showError(QStringLiteral("正在转写…"));
    const Outcome<QString> transcript = co_await outcomeOf(
        api->transcribeVoice(*attachment.key, attachment.mimeType, attachment.name));
    // If the state is gone or no longer mounted, the transcript is dropped.
    if (!self || !mounted())
        co_return std::nullopt;
    if (!transcript.ok()) {
        showError(QStringLiteral("转写失败：") + transcript.failure());
        co_return std::nullopt;
    }
    co_return transcript.value();
}

} // namespace torvane

#include "workbench_composer.moc"
