/*
 * Holds the analyst chat's state and drives three async flows: loading the consultation list,
 * opening a consultation's messages, and asking a question whose answer arrives as a server-sent
 * event stream. Before each co_await a coroutine takes a QPointer to itself and a counter
 * (historyLoads_, conversation_ or runs_). When it resumes, it drops the result if the model is
 * gone or a newer call has taken over. The running answer lives in answer_ and is copied into its
 * message by key on every token or warning, which emits answerGrew. finishAnswer ends it and emits
 * changed(sending).
 */
#include "intel/analyst_chat_model.h"

#include "api/api_client.h"
#include "api/json_read.h"
#include "api/outcome.h"
#include "api/sse_stream.h"
#include "util/detached_task.h"
#include "util/log_categories.h"

#include <QPointer>

namespace torvane {

namespace {

const QString kWarning = QStringLiteral("\u26A0\uFE0F ");

// Earlier turns as role/content pairs in conversation order, for the unbound ask endpoint.
Json historyJson(const QList<AnalystMessage>& messages) {
    Json history = Json::array();
    for (const AnalystMessage& message : messages)
        history.push_back(Json{{"role", utf8(message.role)}, {"content", utf8(message.content)}});
    return history;
}

} // namespace

// api may be null. Then loadHistory does nothing, openConsultation only clears and binds, and
// sendQuestion returns at once.
AnalystChatModel::AnalystChatModel(std::shared_ptr<ApiClient> api, QObject* parent)
    : QObject(parent)
    , api_(std::move(api)) {}

AnalystChatModel::~AnalystChatModel() = default; // the running stream, if any, stops here

std::optional<quint64> AnalystChatModel::answerKey() const {
    if (!answer_)
        return std::nullopt;
    return answer_->key;
}

const AnalystMessage* AnalystChatModel::message(quint64 key) const {
    for (const AnalystMessage& message : messages_) {
        if (message.key == key)
            return &message;
    }
    return nullptr;
}

// Keys start at 1 and only grow, across conversations too, so a stale key never matches a newer
// message.
AnalystMessage AnalystChatModel::makeMessage(QString role, QString content) {
    return AnalystMessage{nextKey_++, std::move(role), std::move(content)};
}

void AnalystChatModel::toggleChat() {
    chatOpen_ = !chatOpen_;
    emit changed(Part::window);
}

void AnalystChatModel::closeChat() {
    chatOpen_ = false;
    historyOpen_ = false;
    emit changed(Parts(Part::window) | Part::pane);
}

// Each opening starts a fresh load; closing starts none.
void AnalystChatModel::toggleHistory() {
    historyOpen_ = !historyOpen_;
    emit changed(Part::pane);
    if (historyOpen_)
        startDetached(lcWorkbench, "loading the analyst consultations", loadHistory());
}

QCoro::Task<void> AnalystChatModel::loadHistory() {
    QPointer<AnalystChatModel> self(this);
    if (!api_)
        co_return;
    // Only the latest load's result is applied. For example, open, close and open again quickly:
    // load 1 resumes, sees 1 ≠ 2 and is dropped, and historyLoading_ stays true until load 2
    // returns.
    const quint64 load = ++historyLoads_;
    historyLoading_ = true;
    emit changed(Part::history);
    // A failed load is no empty history: the pane shows the failure.
    const Outcome<QList<IntelConsultation>> rows =
        co_await outcomeOf(api_->checkedIntelConsultations());
    if (!self || load != historyLoads_)
        co_return;
    if (rows.ok()) {
        // Keeps the first kMaxConsultations rows. The failure is cleared only on success, and the
        // rows from the last success stay when a load fails.
        consultations_ = rows.value().mid(0, kMaxConsultations);
        historyFailure_.reset();
    } else {
        historyFailure_ = rows.failure();
    }
    historyLoading_ = false;
    emit changed(Part::history);
}

// The answer is aborted first, so no later event writes into the cleared list. The bump makes a
// pending openConsultation drop its messages.
void AnalystChatModel::leaveConversation() {
    abortAnswer();
    ++conversation_;
    historyOpen_ = false;
    messages_.clear();
}

void AnalystChatModel::newConsultation() {
    leaveConversation();
    consultationId_.reset();
    chatOpen_ = true;
    // Also opens the window, so Part::window is announced.
    emit changed(Parts(Part::window) | Part::pane | Part::conversation | Part::sending);
}

QCoro::Task<void> AnalystChatModel::openConsultation(qint64 id) {
    QPointer<AnalystChatModel> self(this);
    leaveConversation();
    // Bound at once: a question asked before the messages arrive goes to the consultation the
    // user is looking at, not to the one left.
    consultationId_ = id;
    const quint64 conversation = conversation_;
    emit changed(Parts(Part::pane) | Part::conversation | Part::sending);
    if (!api_)
        co_return;
    const QList<IntelMsg> loaded = co_await api_->intelConsultationMessages(id);
    if (!self || conversation != conversation_)
        co_return; // another conversation was chosen meanwhile
    QList<AnalystMessage> shown;
    // Keeps only the newest kMaxMessages. For example, 450 loaded gives mid(50), which is the last
    // 400, and fewer than 400 start at 0. Each message gets a fresh key.
    for (const IntelMsg& message : loaded.mid(std::max<qsizetype>(0, loaded.size() - kMaxMessages)))
        shown.append(makeMessage(message.role, message.content));
    // Questions asked while the messages were on their way follow them.
    shown.append(messages_);
    // leaveConversation emptied messages_, so anything in it now was asked while the load was
    // running.
    messages_ = std::move(shown);
    emit changed(Part::conversation);
}

QCoro::Task<void> AnalystChatModel::sendQuestion(QString text) {
    QPointer<AnalystChatModel> self(this);
    const QString question = text.trimmed();
    // Trimmed first, so whitespace-only text is ignored.
    if (question.isEmpty() || sending_ || !api_)
        co_return;
    // Taken before the new question is appended, so it holds only the earlier turns.
    const Json history = historyJson(messages_);
    messages_.append(makeMessage(QStringLiteral("user"), question));
    // An empty assistant placeholder; answer_ records its key, and the window shows "…" until text
    // arrives.
    messages_.append(makeMessage(QStringLiteral("assistant"), QString()));
    // The run number marks this send. Leaving the conversation resets answer_, and a later send
    // gets a larger run, so the check below catches both cases.
    answer_ = Answer{++runs_, messages_.last().key, QString()};
    const quint64 run = runs_;
    sending_ = true;
    emit changed(Parts(Part::conversation) | Part::sending);

    std::optional<qint64> id = consultationId_;
    if (!id) {
        const Outcome<qint64> created = co_await outcomeOf(api_->intelCreateConsultation(question));
        if (!self || !answer_ || answer_->run != run)
            co_return; // gone, or the conversation was left meanwhile
        if (created.ok()) {
            consultationId_ = created.value();
            id = created.value();
        } else if (created.failure() == ApiClient::sessionExpiredText()) {
            // The session has ended: asking again on the plain endpoint would only meet
            // another 401 from a client that is going away.
            appendWarning(created.failure());
            finishAnswer();
            co_return;
        } else {
            // id stays empty, so the question goes to the unbound endpoint with the history taken
            // above.
            qCDebug(lcWorkbench) << "creating a consultation failed; asking without one";
        }
    }
    if (id)
        startStream(api_->intelConsultationAsk(*id, question));
    else
        startStream(api_->intelAsk(question, history));
}

// Replacing stream_ destroys any previous stream. The connections target this model, so they end
// when either side is destroyed.
void AnalystChatModel::startStream(std::unique_ptr<SseStream> stream) {
    stream_ = std::move(stream);
    SseStream* running = stream_.get();
    connect(running, &SseStream::event, this, &AnalystChatModel::onAnswerEvent);
    connect(running, &SseStream::failed, this, [this](const QString& message) {
        appendWarning(message);
        finishAnswer();
    });
    connect(running, &SseStream::ended, this, &AnalystChatModel::finishAnswer);
    running->start();
}

// Only "token" and "error" events are handled; any other name is ignored. A token without object
// data adds nothing but still re-shows the answer.
void AnalystChatModel::onAnswerEvent(const SSEEvent& event) {
    if (!answer_)
        return;
    if (event.event == QLatin1String("token")) {
        if (event.data.is_object())
            answer_->text += optText(event.data, {"text"}).value_or(QString());
    } else if (event.event == QLatin1String("error")) {
        std::optional<QString> message;
        if (event.data.is_object())
            message = optText(event.data, {"message"});
        // An error event only adds a warning; the stream keeps running until it ends or fails.
        appendWarning(message.value_or(QStringLiteral("出错了")));
        return;
    } else {
        return;
    }
    // For example, text reaching 400005 characters is cut to 400000, shown once more, and the
    // stream is stopped.
    if (answer_->text.size() > kMaxAnswerChars) {
        answer_->text.truncate(kMaxAnswerChars);
        showAnswer();
        finishAnswer();
        return;
    }
    showAnswer();
}

// A blank line separates the warning from text already there. With no answer running, the warning
// is dropped.
void AnalystChatModel::appendWarning(const QString& message) {
    if (!answer_)
        return;
    if (!answer_->text.isEmpty())
        answer_->text += QStringLiteral("\n\n");
    answer_->text += kWarning + message;
    showAnswer();
}

// Copies the text into the message carrying the answer's key. Nothing is emitted if no message
// matches.
void AnalystChatModel::showAnswer() {
    for (AnalystMessage& message : messages_) {
        if (message.key == answer_->key) {
            message.content = answer_->text;
            emit answerGrew(message.key);
            return;
        }
    }
}

void AnalystChatModel::abortAnswer() {
    if (stream_) {
        stream_->cancel();
        // release() leaves stream_ null and hands deletion to the event loop.
        stream_.release()->deleteLater();
    }
    answer_.reset();
    sending_ = false;
}

// Part::sending lets the window re-enable Send and give the streamed bubble its final render.
void AnalystChatModel::finishAnswer() {
    abortAnswer(); // also from inside the stream's own slot: cancelled first, deleted later
    emit changed(Part::sending);
}

} // namespace torvane
