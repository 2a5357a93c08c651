#pragma once

#include "api/api_error.h"
#include "api/http_types.h"
#include "api/sse.h"
#include "util/json.h"

#include <QMetaType>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QTimer>

#include <chrono>
#include <exception>
#include <memory>
#include <optional>

namespace torvane {

class ApiClient;
class HttpReply;

// A stream of server-sent events from one request: a reply being generated, the user's event
// stream, and the like. Made by the ApiClient's streamed calls; the caller owns it.
//
// Use: connect to `event`, `failed` and `ended`, then start(). Nothing is sent before start().
// Events come one at a time, in frame order, as soon as each frame is complete. The stream ends
// with exactly one of `failed` or `ended` and then emits nothing more. Cancelling it (cancel(),
// or deleting it) stops reading and closes the connection; after that nothing is emitted at all,
// not even `ended`. Both may happen from inside a slot connected to the stream itself; a slot
// that hands the stream to deleteLater() should cancel() it first.
//
// While it runs the stream holds its ApiClient alive. Each start() makes one request; a stream
// that has ended is not reopened (make a new one). Network failures before the reply are
// retried by the HTTP stack like any request. There is no whole-call limit, but a stream that
// stays silent fails with a time-out: after kIdleLimit without a byte, unless its request names
// a stall limit of its own (HttpRequest::stallLimit). An unfinished frame may hold at most
// SseParser::kMaxFrameBytes, an error reply's body is read for at most kBodyReadLimit and up to
// kMaxErrorBodyBytes.
class SseStream : public QObject {
    Q_OBJECT
public:
    // How the reply's head is judged.
    enum class Kind {
        // A streamed POST: 401 reads the body for at most 5 s, ends the session and fails with
        // "登录已失效，请重新登录"; other statuses from 400 fail with "HTTP <code>: <body>",
        // the body being what came within 5 s.
        Post,
        // Re-attaching to a reply: from 400 "HTTP <code>: <body>" (body read for at most 5 s,
        // malformed bytes replaced), or "HTTP <code>" when the body cannot be read.
        Resume,
        // The event stream: from 400 the body is drained for at most 5 s, then "HTTP <code>".
        Events,
    };

    enum class State { Idle, Running, Ended, Failed, Cancelled };

    SseStream(std::shared_ptr<ApiClient> client, HttpRequest request, Kind kind);
    ~SseStream() override;

    // Sends the request; does nothing when already started.
    void start();
    // Stops reading and releases the connection; nothing is emitted afterwards.
    void cancel();

    State state() const { return state_; }
    bool isRunning() const { return state_ == State::Running; }
    // A successful head arrived and the body streamed: a failure from then on broke off a
    // reply on its way, not a request the server refused.
    bool bodyStarted() const { return phase_ == Phase::Streaming; }
    // The failure after `failed` (ApiError, NetworkError or DecodeError), else null.
    std::exception_ptr error() const { return error_; }
    // A server that answers with one JSON document instead of events (whatever its
    // Content-Type says): the document, once the stream has ended without a single event; none
    // when the body is not JSON or is larger than kMaxAnswerBytes.
    const std::optional<Json>& answer() const { return answer_; }
    const HttpRequest& request() const { return request_; }

    // Time a failed reply's body is read for before giving up (scaled with Timing).
    static constexpr std::chrono::milliseconds kBodyReadLimit{5000};
    // The most of a failed reply's body that is kept; reading stops there.
    static constexpr qsizetype kMaxErrorBodyBytes = 4096;
    // The largest body read as a JSON answer (kept only until the first event).
    static constexpr qsizetype kMaxAnswerBytes = qsizetype(1) << 20;
    // How long a stream may stay without a single byte (scaled with Timing; noticed within
    // twice that): a server that accepted and stalled, or a connection that died in sleep.
    static constexpr std::chrono::milliseconds kIdleLimit{120000};
    // How long the stream's socket rests after each read (HttpRequest::readRestMs).
    static constexpr int kReadRestMs = 50;

signals:
    // The server accepted the request (a status below 400): events may follow.
    void opened();
    void event(const torvane::SSEEvent& event);
    // The stream failed; `message` is the failure's text, error() the failure itself.
    void failed(const QString& message);
    // The body ended normally.
    void ended();

private:
    enum class Phase { Head, Streaming, ErrorBody };
    enum class BodyOutcome { Complete, Capped, Failed, TimedOut };

    void onStarted();
    void onReadyRead();
    void onFinished();
    void onBodyLimit();
    bool keepsErrorBody() const;
    void deliver();
    void conclude();
    void dropAnswer();
    void failWith(std::exception_ptr error);
    std::exception_ptr statusFailure(BodyOutcome outcome, std::optional<NetworkError> readError);
    void releaseReply();

    std::shared_ptr<ApiClient> client_;
    HttpRequest request_;
    Kind kind_;
    State state_ = State::Idle;
    Phase phase_ = Phase::Head;
    QPointer<HttpReply> reply_;
    SseParser parser_;
    QTimer bodyLimit_;
    QByteArray errorBody_;
    // The body while no event has come, in case it is one JSON document (answer()).
    QByteArray answerBody_;
    bool answerPossible_ = true;
    std::optional<Json> answer_;
    int status_ = 0;
    bool delivering_ = false;
    bool replyDone_ = false;            // the body has ended (or failed)
    std::exception_ptr pendingFailure_; // raised once the events before it are out
    std::exception_ptr error_;
};

} // namespace torvane

Q_DECLARE_METATYPE(torvane::SSEEvent)
