#pragma once

#include "api/panel_records.h"
#include "api/sse.h"
#include "feedback/feedback_message.h"

#include <QObject>

#include <qcorotask.h>

#include <memory>
#include <optional>

namespace torvane {

class ApiClient;
class SseStream;

// The state and operations of the help and feedback chat over one guest support session: the
// history (loaded with the user's token), the guest event stream (greetings, streamed answers,
// final messages, hand-over notices, errors), sending, the hand-over and uploads.
//
// The answer that "token" events grow is followed by its message's id, so a history reply
// that replaces the list keeps it (after the history) and later tokens never touch another
// message. No guest call ends the user's session. Emits `changed` after every change of what
// the views read, `messageShown` for a transient message and `scrolledToEnd` when the list
// should show its end. Work still running when the model goes finishes without touching it.
class FeedbackChatModel : public QObject {
    Q_OBJECT
public:
    FeedbackChatModel(std::shared_ptr<ApiClient> api, FeedbackSession session,
                      QObject* parent = nullptr);
    ~FeedbackChatModel() override;

    // Starts the history load and then the one event stream of the chat's life.
    void start();

    const FeedbackSession& session() const { return session_; }
    const QList<FeedbackMessage>& messages() const { return messages_; }
    // The message "token" events grow, if any.
    std::optional<quint64> streamingId() const { return streaming_; }
    bool loadingHistory() const { return loadingHistory_; }
    bool handedOver() const { return handedOver_; }
    // The banner strip's text; empty while there is none.
    const QString& banner() const { return banner_; }
    bool sending() const { return sending_; }
    // Attachments waiting for the next send.
    const QList<Attachment>& pending() const { return pending_; }

    // Sends the trimmed text with the pending attachments unless both are empty or a send is
    // running; true when it sent (the field is then cleared). The answer comes on the stream.
    bool send(const QString& text);
    QCoro::Task<void> handoff();
    // Lets the user pick one file and uploads it into the pending list.
    void pickAndUpload();
    QCoro::Task<void> upload(QString path);
    void removePending(qsizetype index);

    // One event of the guest stream.
    void handleEvent(const SSEEvent& event);

    // Messages kept (the oldest go first) and characters of one message: what a server or a
    // stream sends past them is dropped.
    static constexpr qsizetype kMaxMessages = 1000;
    static constexpr qsizetype kMaxMessageChars = 200'000;

signals:
    void changed();
    void messageShown(const QString& text);
    void scrolledToEnd();

private:
    QCoro::Task<void> loadHistory();
    QCoro::Task<void> deliver(QString text, QList<Attachment> attachments);
    void add(FeedbackMessage message);
    FeedbackMessage* find(quint64 id);
    void keepWithinBounds();
    void showBanner(const QString& text);

    std::shared_ptr<ApiClient> api_;
    FeedbackSession session_;
    std::unique_ptr<SseStream> stream_;
    QList<FeedbackMessage> messages_;
    QList<Attachment> pending_;
    std::optional<quint64> streaming_;
    quint64 lastId_ = 0;
    bool loadingHistory_ = true;
    bool handedOver_ = false;
    bool sending_ = false;
    QString banner_;
    quint64 bannersShown_ = 0;
};

} // namespace torvane
