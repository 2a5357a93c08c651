#pragma once

#include "api/panel_records.h"
#include "api/sse.h"

#include <QFlags>
#include <QList>
#include <QObject>
#include <QString>

#include <qcorotask.h>

#include <memory>
#include <optional>

namespace torvane {

class ApiClient;
class SseStream;

// One bubble of the analyst conversation. `key` names it for as long as the panel lives: the
// answer on its way finds its bubble by key, never by position.
struct AnalystMessage {
    quint64 key = 0;
    QString role; // "user" or "assistant"
    QString content;

    bool isUser() const { return role == QLatin1String("user"); }
};

// The intelligence analyst chat of the intelligence panel: the window and its panes, the
// conversation with its consultation, the consultation list, and the answer being streamed.
//
// One answer streams at a time. Starting a new conversation or opening a consultation aborts
// it (the server keeps a bound consultation's answer), and of several consultations opened in
// a row only the last one chosen is shown and bound. Nothing is touched after the model is
// gone: the running stream goes with it. Emits `changed` with what changed after every
// change, and `answerGrew` for each event of the running answer.
class AnalystChatModel : public QObject {
    Q_OBJECT
public:
    enum class Part {
        window = 0x1,       // chat open
        pane = 0x2,         // history open
        conversation = 0x4, // the list of messages (not the running answer's text)
        history = 0x8,      // the consultation rows or their spinner
        sending = 0x10,
    };
    Q_DECLARE_FLAGS(Parts, Part)

    explicit AnalystChatModel(std::shared_ptr<ApiClient> api, QObject* parent = nullptr);
    ~AnalystChatModel() override;

    bool chatOpen() const { return chatOpen_; }
    bool historyOpen() const { return historyOpen_; }
    bool historyLoading() const { return historyLoading_; }
    // The text of the last history load's failure; none once a load succeeds.
    const std::optional<QString>& historyFailure() const { return historyFailure_; }
    bool sending() const { return sending_; }
    std::optional<qint64> consultationId() const { return consultationId_; }
    const QList<AnalystMessage>& messages() const { return messages_; }
    const QList<IntelConsultation>& consultations() const { return consultations_; }
    // The bubble of the answer on its way, while there is one.
    std::optional<quint64> answerKey() const;
    // The message with this key in the conversation shown, or null.
    const AnalystMessage* message(quint64 key) const;

    // Outside content is bounded: the rows and messages kept, and the length of one answer
    // (past it the stream is stopped and the answer keeps what it has).
    static constexpr qsizetype kMaxConsultations = 200;
    static constexpr qsizetype kMaxMessages = 400;
    static constexpr qsizetype kMaxAnswerChars = 400000;

    void toggleChat();
    // Hides the window and resets the pane; the conversation and a running answer stay.
    void closeChat();
    // Opening the pane loads the consultation list afresh.
    void toggleHistory();
    QCoro::Task<void> loadHistory();
    // An empty conversation bound to no consultation.
    void newConsultation();
    // Shows consultation `id` (bound at once; its messages once they arrive, an empty
    // conversation when they cannot be loaded).
    QCoro::Task<void> openConsultation(qint64 id);
    // Asks the analyst: nothing for empty text or while an answer is on its way. The first
    // question of an unbound conversation creates its consultation; when that fails the
    // question is asked unbound with the conversation so far as history.
    QCoro::Task<void> sendQuestion(QString text);

signals:
    void changed(torvane::AnalystChatModel::Parts parts);
    // The running answer's text changed (the bubble with `key`).
    void answerGrew(quint64 key);

private:
    struct Answer {
        quint64 run = 0; // which send it belongs to
        quint64 key = 0; // its bubble
        QString text;    // what arrived so far
    };

    AnalystMessage makeMessage(QString role, QString content);
    // Ends the running answer where it is: no further event reaches any bubble.
    void abortAnswer();
    // Clears the conversation for another one; results for the one left are dropped.
    void leaveConversation();
    void startStream(std::unique_ptr<SseStream> stream);
    void onAnswerEvent(const SSEEvent& event);
    void appendWarning(const QString& message);
    void showAnswer();
    void finishAnswer();

    std::shared_ptr<ApiClient> api_;
    bool chatOpen_ = false;
    bool historyOpen_ = false;
    bool historyLoading_ = false;
    std::optional<QString> historyFailure_;
    bool sending_ = false;
    std::optional<qint64> consultationId_;
    QList<AnalystMessage> messages_;
    QList<IntelConsultation> consultations_;
    std::optional<Answer> answer_;
    std::unique_ptr<SseStream> stream_;
    quint64 nextKey_ = 1;
    quint64 runs_ = 0;
    quint64 conversation_ = 0; // bumped whenever another conversation is shown
    quint64 historyLoads_ = 0;
};

} // namespace torvane

Q_DECLARE_OPERATORS_FOR_FLAGS(torvane::AnalystChatModel::Parts)
