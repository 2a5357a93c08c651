#pragma once

#include "api/api_error.h"
#include "api/curl_multi.h"
#include "api/http_types.h"

#include <QCoroTask>
#include <QElapsedTimer>
#include <QHostAddress>
#include <QList>
#include <QObject>
#include <QPointer>

#include <memory>
#include <optional>

namespace torvane {

class HttpAttempt;

// A request in flight with its response as it streams in. Network failures that another try
// may mend (NetworkError::isTransient) are retried here before the response (3 times, after 1,
// 2 and 4 s); a request that is not idempotent is resent only when it never left this machine.
// An HTTP status is not retried, but for a 429 whose Retry-After asks for a wait that fits the
// call's limit (and kMaxRetryAfter): the request is sent again after it, within the same 3 tries. A
// transfer that stalls fails (HttpRequest::stallLimit); at the request's call limit the transfer
// stops and the reply finishes with a time-out. `finished` is emitted exactly once, unless the
// reply is aborted, after which it emits nothing. A reply cancelled by its stack
// (HttpStack::cancelAll) finishes with a Cancelled failure.
class HttpReply : public QObject {
    Q_OBJECT
public:
    ~HttpReply() override;

    const HttpRequest& request() const { return request_; }
    bool isStarted() const { return started_; }
    bool isFinished() const { return finished_; }
    int status() const { return status_; }
    const HttpHeaders& headers() const { return headers_; }
    QByteArray header(const QByteArray& name) const;
    // Takes the body bytes received so far.
    QByteArray readAll();
    const std::optional<NetworkError>& error() const { return error_; }
    // The request's call limit ran out (error() then holds a time-out).
    bool callLimitReached() const { return callLimitReached_; }

    // Stops the request and every retry; nothing is emitted afterwards. Safe from a slot.
    void abort();
    // Stops the request and every retry and finishes it with a Cancelled failure (isFinished()
    // at once). `finished` is emitted from the event loop, so that whoever gives the request up
    // is not re-entered by its listeners; an abort() meanwhile still silences it.
    void cancel();

signals:
    void started();   // status and headers are known
    void readyRead(); // more body bytes
    void finished();  // the body is complete, or error() says why not

private:
    friend class HttpStack;
    HttpReply(std::shared_ptr<CurlMulti> multi, HttpRequest request);
    void begin();
    void beginAttempt();
    void launch(std::optional<QHostAddress> address);
    void attemptDone(std::optional<NetworkError> error);
    void reachCallLimit();
    // A 429 the server asks to repeat later: waits and tries again when that fits (true).
    bool retryLater(const HttpHeaders& headers);
    void dropAttempt();
    bool isOver() const { return aborted_ || finished_; }

    std::shared_ptr<CurlMulti> multi_;
    HttpRequest request_;
    HttpAttempt* attempt_ = nullptr;
    int retries_ = 0;
    QElapsedTimer since_; // from begin(), for the call limit
    bool started_ = false;
    bool finished_ = false;
    bool aborted_ = false;
    bool callLimitReached_ = false;
    int status_ = 0;
    HttpHeaders headers_;
    QByteArray body_;
    std::optional<NetworkError> error_;
};

// The retrying HTTP stack of one client: a connection pool and the requests that use it.
class HttpStack {
public:
    HttpStack();
    // Cancels the requests still running (cancelAll()): a coroutine awaiting one of them
    // would otherwise wait for good.
    ~HttpStack();
    HttpStack(const HttpStack&) = delete;
    HttpStack& operator=(const HttpStack&) = delete;

    // Starts a request; the caller owns the reply (delete it, or deleteLater from its slots).
    HttpReply* start(HttpRequest request);
    // Sends a request and waits for the whole response; raises NetworkError, or CallTimeout at
    // the request's call limit.
    QCoro::Task<HttpResponse> send(HttpRequest request);

    // Ends every request started here that is still running with a Cancelled failure
    // (HttpReply::cancel); requests started afterwards run as usual.
    void cancelAll();

    static constexpr int kMaxRetries = 3;
    // The longest Retry-After of a 429 that is waited for (a call without a limit of its own).
    static constexpr std::chrono::seconds kMaxRetryAfter{30};

private:
    std::shared_ptr<CurlMulti> multi_;
    // The replies started here that may still run; finished and deleted ones are dropped as
    // new requests start.
    QList<QPointer<HttpReply>> replies_;
};

} // namespace torvane
