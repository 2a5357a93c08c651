#include "api/http_stack.h"

#include "api/dns_cache.h"
#include "api/http_attempt.h"
#include "platform/clock.h"
#include "platform/timing.h"
#include "util/log.h"

#include <QDateTime>
#include <QLocale>
#include <QTimer>

#include <coroutine>

#include <utility>

namespace torvane {

namespace {

const QString kCancelled = QStringLiteral("请求已取消");

// The wait a Retry-After header asks for: delta seconds or an HTTP date; none when it says
// neither.
std::optional<std::chrono::milliseconds> retryAfter(const QByteArray& value) {
    const QByteArray text = value.trimmed();
    if (text.isEmpty())
        return std::nullopt;
    bool isNumber = false;
    const qint64 seconds = text.toLongLong(&isNumber);
    if (isNumber)
        return seconds < 0 ? std::nullopt
                           : std::optional(std::chrono::milliseconds(
                                 std::min<qint64>(seconds, 1 << 30) * 1000));
    // The HTTP date form, always in GMT.
    QDateTime at = QLocale::c().toDateTime(QString::fromLatin1(text),
                                           QStringLiteral("ddd, dd MMM yyyy hh:mm:ss 'GMT'"));
    if (!at.isValid())
        return std::nullopt;
    at.setTimeSpec(Qt::UTC);
    return std::chrono::milliseconds(std::max<qint64>(0, at.toMSecsSinceEpoch() - Clock::nowMs()));
}

} // namespace

HttpReply::HttpReply(std::shared_ptr<CurlMulti> multi, HttpRequest request)
    : multi_(std::move(multi))
    , request_(std::move(request)) {}

HttpReply::~HttpReply() {
    delete attempt_;
}

QByteArray HttpReply::header(const QByteArray& name) const {
    const auto it = headers_.find(name.toLower());
    return it == headers_.end() ? QByteArray() : it->second;
}

QByteArray HttpReply::readAll() {
    QByteArray out;
    out.swap(body_);
    return out;
}

void HttpReply::abort() {
    aborted_ = true;
    dropAttempt();
}

void HttpReply::cancel() {
    if (isOver())
        return;
    dropAttempt();
    // Whether any byte went out is unknown here: it may have reached the server.
    error_ = NetworkError(NetworkError::Kind::Cancelled, kCancelled, request_.url, true);
    finished_ = true;
    QMetaObject::invokeMethod(
        this,
        [this] {
            if (!aborted_)
                emit finished();
        },
        Qt::QueuedConnection);
}

void HttpReply::dropAttempt() {
    // Stopped now: a callback of the attempt queued already must not reach this reply, which
    // may be gone by the time the event loop runs it. Deleted later: the attempt may be the one
    // whose callback is running.
    if (attempt_) {
        attempt_->stop();
        CurlMulti::deleteAfterAction(attempt_);
        attempt_ = nullptr;
    }
}

void HttpReply::begin() {
    since_.start();
    if (request_.callLimit)
        QTimer::singleShot(Timing::scaled(*request_.callLimit), this, &HttpReply::reachCallLimit);
    beginAttempt();
}

void HttpReply::reachCallLimit() {
    if (isOver())
        return;
    // Stopping the transfer gives its connection back: calls that stall on a server must not
    // hold every connection to it.
    callLimitReached_ = true;
    dropAttempt();
    error_ = NetworkError(NetworkError::Kind::Timeout, CallTimeout().message(), request_.url, true);
    finished_ = true;
    emit finished();
}

void HttpReply::beginAttempt() {
    if (isOver())
        return;
    const QString host = request_.url.host();
    if (host.isEmpty() || !QHostAddress(host).isNull()) {
        launch(std::nullopt); // an address already, or nothing to look up
        return;
    }
    DnsCache::instance().addressForConnection(
        host, this, [this](std::optional<QHostAddress> address) { launch(std::move(address)); });
}

void HttpReply::launch(std::optional<QHostAddress> address) {
    if (isOver())
        return;
    HttpAttempt::Callbacks callbacks;
    callbacks.started = [this] {
        if (isOver() || !attempt_)
            return;
        if (attempt_->status() == 429 && retryLater(attempt_->headers()))
            return;
        started_ = true;
        status_ = attempt_->status();
        headers_ = attempt_->headers();
        emit started();
    };
    callbacks.data = [this] {
        if (isOver() || !attempt_)
            return;
        body_.append(attempt_->takeData());
        emit readyRead();
    };
    callbacks.done = [this](std::optional<NetworkError> error) { attemptDone(std::move(error)); };
    attempt_ = new HttpAttempt(multi_, request_, std::move(address), std::move(callbacks));
    // A dropped attempt waits for the event loop to delete it; at the latest it goes with this
    // reply (a stack cancelled while the application ends sees no more turns of the loop).
    attempt_->setParent(this);
    attempt_->start();
}

bool HttpReply::retryLater(const HttpHeaders& headers) {
    if (!request_.retryTransient || retries_ >= HttpStack::kMaxRetries)
        return false;
    const auto it = headers.find("retry-after");
    const std::optional<std::chrono::milliseconds> asked =
        it == headers.end() ? std::nullopt : retryAfter(it->second);
    if (!asked || *asked > HttpStack::kMaxRetryAfter)
        return false;
    const auto wait = Timing::scaled(*asked);
    // A try that could only begin after the call's limit would never be answered.
    if (request_.callLimit &&
        std::chrono::milliseconds(since_.elapsed()) + wait >= Timing::scaled(*request_.callLimit))
        return false;
    // The server has refused the request without acting on it: sending it again, a POST too,
    // is what it asks for.
    dropAttempt();
    ++retries_;
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(*asked).count();
    QTimer::singleShot(wait, this, [this, seconds] {
        if (isOver())
            return;
        const QString url =
            request_.url.adjusted(QUrl::RemoveQuery | QUrl::RemoveFragment).toString();
        logLine(QStringLiteral("[api] 服务器繁忙（HTTP 429），等待 %1 秒后重试：%2 %3")
                    .arg(seconds)
                    .arg(QString::fromLatin1(request_.method), url));
        beginAttempt();
    });
    return true;
}

void HttpReply::attemptDone(std::optional<NetworkError> error) {
    if (isOver())
        return;
    const bool responded = started_;
    dropAttempt();
    if (error && !responded && error->isTransient() && request_.retryTransient &&
        retries_ < HttpStack::kMaxRetries && (request_.isIdempotent() || !error->requestSent())) {
        const int n = retries_++;
        const auto wait = Timing::scaled(std::chrono::milliseconds(1000 << n));
        QTimer::singleShot(wait, this, [this, n] {
            if (isOver())
                return;
            const QString url =
                request_.url.adjusted(QUrl::RemoveQuery | QUrl::RemoveFragment).toString();
            logLine(QStringLiteral("[api] 网络瞬断，第 %1 次重试：%2 %3")
                        .arg(n)
                        .arg(QString::fromLatin1(request_.method), url));
            beginAttempt();
        });
        return;
    }
    error_ = std::move(error);
    finished_ = true;
    emit finished();
}

HttpStack::HttpStack()
    : multi_(std::make_shared<CurlMulti>()) {}

HttpStack::~HttpStack() {
    cancelAll();
}

HttpReply* HttpStack::start(HttpRequest request) {
    replies_.removeIf([](const QPointer<HttpReply>& reply) { return !reply || reply->isOver(); });
    auto* reply = new HttpReply(multi_, std::move(request));
    replies_.append(reply);
    reply->begin();
    return reply;
}

void HttpStack::cancelAll() {
    const QList<QPointer<HttpReply>> replies = std::exchange(replies_, {});
    for (const QPointer<HttpReply>& reply : replies) {
        if (reply)
            reply->cancel();
    }
}

namespace {

// The coroutine resumes inside the reply's `finished` signal: the reply goes once that is over.
struct DeleteLater {
    void operator()(QObject* object) const { CurlMulti::deleteAfterAction(object); }
};

// Awaits a reply's one `finished` and resumes the coroutine inside it. (QCoro's signal awaiter
// resumes through a queued call: one more turn of the event loop for every request.) A frame
// destroyed while it waits disconnects, so the signal never resumes a coroutine that is gone.
class ReplyFinished {
public:
    explicit ReplyFinished(HttpReply* reply)
        : reply_(reply) {}
    // Moved only before it suspends (QCoro takes the awaiter by value), when nothing is connected.
    ReplyFinished(ReplyFinished&&) noexcept = default;
    ReplyFinished& operator=(ReplyFinished&&) = delete;
    ~ReplyFinished() { QObject::disconnect(connection_); }

    bool await_ready() const noexcept { return reply_->isFinished(); }
    void await_suspend(std::coroutine_handle<> waiting) {
        connection_ = QObject::connect(reply_, &HttpReply::finished, reply_, [this, waiting] {
            QObject::disconnect(connection_);
            waiting.resume(); // may destroy this awaiter: nothing of it is touched afterwards
        });
    }
    void await_resume() const noexcept {}

private:
    HttpReply* reply_;
    QMetaObject::Connection connection_;
};

} // namespace

QCoro::Task<HttpResponse> HttpStack::send(HttpRequest request) {
    std::unique_ptr<HttpReply, DeleteLater> reply(start(std::move(request)));
    co_await ReplyFinished(reply.get());
    if (reply->callLimitReached())
        throw CallTimeout();
    if (reply->error())
        throw *reply->error();
    HttpResponse response;
    response.status = reply->status();
    response.headers = reply->headers();
    response.body = reply->readAll();
    co_return response;
}

} // namespace torvane
