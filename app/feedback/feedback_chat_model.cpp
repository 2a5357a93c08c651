/*
 * Keeps the feedback chat's state and does its server calls. start() launches the history load and
 * opens the single event subscription, whose events all pass through handleEvent. Sending, the
 * hand-over and uploads run as detached coroutines that re-check a QPointer after every await, so
 * a model that is gone meanwhile is never touched. Every new message goes through add(), which
 * gives it the next id from lastId_. streaming_ names the answer that tokens extend and is cleared
 * whenever that message leaves the list.
 */
#include "feedback/feedback_chat_model.h"

#include "api/api_client.h"
#include "api/json_read.h"
#include "api/outcome.h"
#include "api/sse_stream.h"
#include "platform/file_picker.h"
#include "platform/native_services.h"
#include "util/detached_task.h"
#include "util/log_categories.h"

#include <QPointer>

namespace torvane {

namespace {

// Gives the field readers below an object in every case: data that is not a JSON object is
// replaced by one shared static empty object, whose reference stays valid for the program's life.
const Json& objectOrEmpty(const Json& data) {
    static const Json empty = Json::object();
    return data.is_object() ? data : empty;
}

} // namespace

FeedbackChatModel::FeedbackChatModel(std::shared_ptr<ApiClient> api, FeedbackSession session,
                                     QObject* parent)
    : QObject(parent)
    , api_(std::move(api))
    , session_(std::move(session)) {}

// The stream goes with the model (its destructor cancels it): no event arrives afterwards.
FeedbackChatModel::~FeedbackChatModel() = default;

void FeedbackChatModel::start() {
    // Without a client nothing starts; once a stream exists, a second call neither reloads nor
    // subscribes again.
    if (!api_ || stream_)
        return;
    // Events that reach the list before the history reply are replaced by it, except the answer
    // still growing.
    startDetached(lcWorkbench, "loading the feedback history", loadHistory());
    // One subscription for the chat's life: its failure and its end are silent, and it is not
    // opened again (a new opening of the chat makes a new guest session).
    stream_ = api_->feedbackStream(session_.sessionId, session_.token);
    connect(stream_.get(), &SseStream::event, this, &FeedbackChatModel::handleEvent);
    connect(stream_.get(), &SseStream::failed, this, [](const QString&) {
        qCDebug(lcStream) << "the feedback event stream failed; the chat gets no more events";
    });
    stream_->start();
}

QCoro::Task<void> FeedbackChatModel::loadHistory() {
    QPointer<FeedbackChatModel> self(this);
    const Outcome<QList<Json>> reply =
        co_await outcomeOf(api_->feedbackMessages(session_.sessionId));
    // The model may have been destroyed during the request; the QPointer is then null and nothing
    // of this object is used.
    if (!self)
        co_return;
    // Cleared on failure too, so the screen leaves its spinner; a failed load keeps whatever the
    // stream added.
    loadingHistory_ = false;
    if (!reply.ok()) {
        emit changed();
        co_return;
    }
    QList<FeedbackMessage> loaded;
    const QList<Json>& items = reply.value();
    // Only the newest kMaxMessages items are read: for 1,200 items the loop starts at 200, and for
    // 10 items qMax gives 0.
    for (qsizetype i = qMax<qsizetype>(0, items.size() - kMaxMessages); i < items.size(); ++i) {
        FeedbackMessage message = FeedbackMessage::fromHistory(items.at(i));
        message.content.truncate(kMaxMessageChars);
        // History messages draw fresh ids from the same counter, so none repeats an id the stream
        // already used, the growing answer's included.
        message.id = ++lastId_;
        loaded.append(std::move(message));
    }
    // The history replaces what the stream added, but for the answer still growing: it stays,
    // after the history, so that its next tokens keep growing it.
    if (streaming_) {
        if (const FeedbackMessage* growing = find(*streaming_))
            loaded.append(*growing);
        else
            streaming_.reset();
    }
    messages_ = std::move(loaded);
    // A growing answer appended after 1,000 history messages makes 1,001, so the oldest history
    // message is dropped here.
    keepWithinBounds();
    emit changed();
    emit scrolledToEnd();
}

void FeedbackChatModel::handleEvent(const SSEEvent& event) {
    const Json& data = objectOrEmpty(event.data);
    const QString& name = event.event;
    if (name == QLatin1String("greeting")) {
        add(FeedbackMessage{0, false, feedbackEventText(data), {}, false});
    } else if (name == QLatin1String("token")) {
        FeedbackMessage* growing = streaming_ ? find(*streaming_) : nullptr;
        // A token with no growing answer starts a new assistant message. streaming_ is set only
        // after add(), because add() resets it, and lastId_ is then the id add() just gave.
        if (!growing) {
            add(FeedbackMessage{0, false, feedbackEventText(data), {}, false});
            streaming_ = lastId_;
            return;
        }
        const QString text = feedbackEventText(data);
        // Appends only what fits under kMaxMessageChars: with 199,990 characters held and a
        // 20-character token, 10 are appended; a full message takes none.
        growing->content.append(
            text.left(qMax<qsizetype>(0, kMaxMessageChars - growing->content.size())));
        emit changed();
        emit scrolledToEnd();
    } else if (name == QLatin1String("message")) {
        FeedbackMessage message{
            0,
            false,
            optText(data, {"content"}).value_or(QString()).left(kMaxMessageChars),
            {},
            feedbackEventIsHuman(data)};
        FeedbackMessage* growing = streaming_ ? find(*streaming_) : nullptr;
        // The final message replaces the growing answer in place, keeping its id and so its
        // bubble, and ends the growth; without a growing answer it is added as a new message.
        if (growing) {
            growing->content = message.content;
            growing->human = message.human;
            growing->attachments.clear();
            streaming_.reset();
            emit changed();
            emit scrolledToEnd();
        } else {
            add(std::move(message));
        }
    } else if (name == QLatin1String("handoff")) {
        // handedOver_ is never set back to false, so the hand-over button stays disabled from here
        // on.
        handedOver_ = true;
        showBanner(QStringLiteral("✅ 已为您转接人工同事，请稍候，对方会在此对话中回复您。"));
    } else if (name == QLatin1String("timeout_handoff")) {
        handedOver_ = true;
        const std::optional<QString> message = optText(data, {"message"});
        showBanner(QStringLiteral("⏳ ") +
                   message.value_or(QStringLiteral("正在为您转接人工同事…")));
    } else if (name == QLatin1String("resolved")) {
        showBanner(QStringLiteral("🙌 本次接待已结束，感谢您的反馈！"));
    } else if (name == QLatin1String("done")) {
        // The text stays as grown; the next token starts a new message.
        streaming_.reset();
        emit changed();
    } else if (name == QLatin1String("error")) {
        const QString message = optText(data, {"message"}).value_or(QString());
        if (!message.isEmpty())
            showBanner(QStringLiteral("⚠️ ") + message);
    }
}

bool FeedbackChatModel::send(const QString& text) {
    const QString trimmed = text.trimmed();
    // Returns false for blank text with nothing pending, while a send is running, or without a
    // client.
    if ((trimmed.isEmpty() && pending_.isEmpty()) || sending_ || !api_)
        return false;
    QList<Attachment> attachments = pending_;
    add(FeedbackMessage{0, true, trimmed, attachments, false});
    pending_.clear();
    // Blocks further sends, and the screen's send button, until deliver() finishes either way.
    sending_ = true;
    emit changed();
    startDetached(lcWorkbench, "sending a feedback message",
                  deliver(trimmed, std::move(attachments)));
    return true;
}

QCoro::Task<void> FeedbackChatModel::deliver(QString text, QList<Attachment> attachments) {
    QPointer<FeedbackChatModel> self(this);
    const Outcome<void> sent = co_await outcomeOf(api_->feedbackSend(
        session_.sessionId, session_.token, std::move(text), std::move(attachments)));
    if (!self)
        co_return;
    // The message stays in the chat, and its attachments do not come back.
    if (!sent.ok())
        emit messageShown(QStringLiteral("发送失败：") + sent.failure());
    // Reset on success and failure alike, so a failed send does not block the next one.
    sending_ = false;
    emit changed();
}

QCoro::Task<void> FeedbackChatModel::handoff() {
    QPointer<FeedbackChatModel> self(this);
    if (!api_)
        co_return;
    // Counts banners rather than comparing texts, so a banner with the same text shown during the
    // request still counts as newer.
    const quint64 bannersBefore = bannersShown_;
    const Outcome<void> done =
        co_await outcomeOf(api_->feedbackHandoff(session_.sessionId, session_.token));
    if (!self)
        co_return;
    if (!done.ok()) {
        emit messageShown(QStringLiteral("转人工失败：") + done.failure());
        co_return;
    }
    handedOver_ = true;
    // The server's own word on the hand-over ("handoff" on the stream, which may come before
    // this reply) is newer than "in progress": it stays.
    if (bannersShown_ == bannersBefore)
        showBanner(QStringLiteral("⏳ 正在为您转接人工同事（Brisel）…"));
    else
        emit changed();
}

void FeedbackChatModel::pickAndUpload() {
    QPointer<FeedbackChatModel> self(this);
    // The picker may answer after the model is gone, so only a QPointer is captured; an empty list
    // does nothing and only the first path is uploaded.
    NativeServices::filePicker().pickFiles(FilePicker::Pick::One, [self](QStringList paths) {
        if (!self || paths.isEmpty())
            return;
        startDetached(lcWorkbench, "uploading a feedback attachment", self->upload(paths.first()));
    });
}

QCoro::Task<void> FeedbackChatModel::upload(QString path) {
    QPointer<FeedbackChatModel> self(this);
    if (!api_)
        co_return;
    // A local reference keeps the client alive across both awaits even if the model and its api_
    // go first.
    const std::shared_ptr<ApiClient> api = api_;
    const Outcome<Attachment> uploaded = co_await outcomeOf(api->feedbackUpload(std::move(path)));
    if (!self)
        co_return;
    if (!uploaded.ok()) {
        emit messageShown(QStringLiteral("附件上传失败：") + uploaded.failure());
        co_return;
    }
    const Attachment& file = uploaded.value();
    const Outcome<std::optional<QString>> link = co_await outcomeOf(
        api->feedbackAttachmentUrl(file.key.value_or(QString()), session_.token));
    if (!self)
        co_return;
    // Without a link the upload's own address stands.
    Attachment attachment;
    attachment.name = file.name;
    // The fetched link is used only when the request succeeded and returned a value.
    attachment.url = link.ok() && link.value() ? link.value() : file.url;
    attachment.key = file.key;
    attachment.size = file.size;
    pending_.append(attachment);
    emit changed();
}

void FeedbackChatModel::removePending(qsizetype index) {
    if (index < 0 || index >= pending_.size())
        return;
    pending_.removeAt(index);
    emit changed();
}

void FeedbackChatModel::add(FeedbackMessage message) {
    message.id = ++lastId_;
    message.content.truncate(kMaxMessageChars);
    messages_.append(std::move(message));
    // Whatever is added ends the growth of the answer before it.
    streaming_.reset();
    keepWithinBounds();
    emit changed();
    emit scrolledToEnd();
}

FeedbackMessage* FeedbackChatModel::find(quint64 id) {
    for (FeedbackMessage& message : messages_) {
        if (message.id == id)
            return &message;
    }
    return nullptr;
}

void FeedbackChatModel::keepWithinBounds() {
    // Drops the oldest messages past kMaxMessages: with 1,001 held, the first one goes.
    if (messages_.size() > kMaxMessages)
        messages_.remove(0, messages_.size() - kMaxMessages);
    // If that dropped the growing answer, its id is forgotten so the next token starts a new
    // message.
    if (streaming_ && !find(*streaming_))
        streaming_.reset();
}

void FeedbackChatModel::showBanner(const QString& text) {
    // bannersShown_ grows with every banner, even one that repeats a text; handoff() compares it
    // before and after its request.
    banner_ = text;
    ++bannersShown_;
    emit changed();
}

} // namespace torvane
