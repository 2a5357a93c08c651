/*
 * Runs one HTTP request as a single curl easy transfer inside a shared CurlMulti, turning curl's
 * callbacks into three callbacks for the owner: started once the final response's headers are
 * complete, data whenever body bytes are waiting (fetched with takeData), and done at most once,
 * with a NetworkError or with nothing. start sets every option and hands the handle to the multi.
 * Header lines are grouped by block, so informational responses and followed redirects never
 * become the response. Body bytes are buffered and flushed after the multi's current action. A
 * timer stops a transfer that moves too few bytes per window, and the oversized bodies, refused
 * cross-origin redirects and unreadable upload files recorded in stop_ are each reported as their
 * own error.
 */
#include "api/http_attempt.h"

#include "api/curl_library.h"

#include "platform/timing.h"
#include "util/log_categories.h"
#include "util/text_helpers.h"

#include <algorithm>

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

namespace torvane {

namespace {

// Bounds only the connect phase; once connected, the stall timer is what ends a transfer that
// hangs.
constexpr long kConnectTimeoutMs = 15000;
// A pooled connection left idle longer than this is not reused for a new transfer.
constexpr long kIdleConnectionSeconds = 30;
constexpr long kMaxRedirects = 5;
// A peer that vanished (a connection left behind by sleep, a dropped route) is found within
// about a minute of silence: probes after 30 s, every 10 s, three unanswered ones end it.
constexpr long kKeepAliveIdleSeconds = 30;
constexpr long kKeepAliveIntervalSeconds = 10;
constexpr int kKeepAliveProbes = 3;

// A process-wide path that setExtraCaFile writes and every start reads; when it is empty, curl's
// default CA store is used.
QString& extraCaFile() {
    static QString path;
    return path;
}

// What a failure is, and so whether another try may mend it (NetworkError::isTransient).
NetworkError::Kind kindOf(CURLcode code) {
    switch (code) {
    // Both lookups fail before any connection exists, so no request can have reached the server.
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_RESOLVE_PROXY:
        return NetworkError::Kind::HostLookup;
    case CURLE_COULDNT_CONNECT:
        return NetworkError::Kind::Connect;
    case CURLE_OPERATION_TIMEDOUT:
        return NetworkError::Kind::Timeout;
    // A reset in the handshake is the usual cause on a flaky network; curl gives no other code
    // to a server without a common protocol, which then costs the retries' pauses.
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_SSL_SHUTDOWN_FAILED:
        return NetworkError::Kind::Tls;
    // The same certificate comes back on every try.
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_CIPHER:
    case CURLE_SSL_ISSUER_ERROR:
    case CURLE_SSL_PINNEDPUBKEYNOTMATCH:
    case CURLE_SSL_INVALIDCERTSTATUS:
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_SSL_CRL_BADFILE:
        return NetworkError::Kind::Certificate;
    // The connection dropped: a kept connection that the server had closed, a lost route.
    case CURLE_SEND_ERROR:
    case CURLE_RECV_ERROR:
    case CURLE_GOT_NOTHING:
    case CURLE_PARTIAL_FILE:
    case CURLE_HTTP2:
    case CURLE_HTTP2_STREAM:
        return NetworkError::Kind::Transfer;
    // Returned when a read callback answered CURL_READFUNC_ABORT.
    case CURLE_ABORTED_BY_CALLBACK:
        return NetworkError::Kind::Cancelled;
    // A server that speaks no HTTP, a malformed address, too many redirects, a local file that
    // cannot be read: the same again on every try.
    default:
        return NetworkError::Kind::Other;
    }
}

// The user's text for a failure; curl's own (English) text goes to the debug log.
QString failureTextFor(CURLcode code, const QUrl& url) {
    // The host is cut to 200 characters so that a very long address cannot flood the message.
    const QString host = cutText(url.host(), 200);
    switch (code) {
    case CURLE_COULDNT_RESOLVE_HOST:
        return QStringLiteral("无法解析服务器地址（%1），请检查网络连接与服务器地址").arg(host);
    case CURLE_COULDNT_RESOLVE_PROXY:
        return QStringLiteral("无法解析代理服务器地址，请检查网络设置");
    case CURLE_COULDNT_CONNECT:
        return QStringLiteral("无法连接服务器（%1）：连接被拒绝或网络不可达").arg(host);
    case CURLE_OPERATION_TIMEDOUT:
        return QStringLiteral("连接服务器超时，请检查网络后重试");
    case CURLE_SSL_CONNECT_ERROR:
        return QStringLiteral("与服务器建立安全连接失败");
    case CURLE_SSL_SHUTDOWN_FAILED:
        return QStringLiteral("安全连接异常关闭");
    case CURLE_PEER_FAILED_VERIFICATION:
        return QStringLiteral("服务器证书无法验证（不受信任、已过期或与地址不符），已拒绝连接");
    case CURLE_SSL_ISSUER_ERROR:
    case CURLE_SSL_INVALIDCERTSTATUS:
    case CURLE_SSL_PINNEDPUBKEYNOTMATCH:
        return QStringLiteral("服务器证书不符合要求，已拒绝连接");
    case CURLE_SSL_CIPHER:
        return QStringLiteral("无法与服务器协商加密方式");
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_SSL_CRL_BADFILE:
        return QStringLiteral("本机的证书文件无法读取");
    case CURLE_SEND_ERROR:
        return QStringLiteral("发送请求时网络连接中断");
    case CURLE_RECV_ERROR:
        return QStringLiteral("接收回复时网络连接中断");
    case CURLE_GOT_NOTHING:
        return QStringLiteral("服务器没有回复就关闭了连接");
    case CURLE_PARTIAL_FILE:
        return QStringLiteral("服务器的回复不完整，连接提前关闭");
    case CURLE_HTTP2:
    case CURLE_HTTP2_STREAM:
        return QStringLiteral("与服务器的 HTTP/2 传输出错");
    case CURLE_WEIRD_SERVER_REPLY:
        return QStringLiteral("服务器的回复不是有效的 HTTP 回复");
    case CURLE_TOO_MANY_REDIRECTS:
        return QStringLiteral("服务器重定向次数过多");
    case CURLE_UNSUPPORTED_PROTOCOL:
        return QStringLiteral("不支持的地址协议（只支持 http 和 https）");
    case CURLE_URL_MALFORMAT:
        return QStringLiteral("服务器地址格式有误");
    case CURLE_READ_ERROR:
        return QStringLiteral("读取要上传的文件失败");
    case CURLE_ABORTED_BY_CALLBACK:
        return QStringLiteral("请求已取消");
    case CURLE_OUT_OF_MEMORY:
        return QStringLiteral("内存不足，请求未能完成");
    default:
        // An unlisted code still gives a message, with the number itself, for example 35.
        return QStringLiteral("网络请求失败（错误码 %1）").arg(static_cast<int>(code));
    }
}

// 300 and 304 are not in the list, so they arrive as final responses.
bool isRedirect(int status) {
    return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

// Any scheme other than https gets 80.
int defaultPort(const QUrl& url) {
    return url.scheme() == QLatin1String("https") ? 443 : 80;
}

bool sameOrigin(const QUrl& a, const QUrl& b) {
    return a.scheme() == b.scheme() && a.host().compare(b.host(), Qt::CaseInsensitive) == 0 &&
           a.port(defaultPort(a)) == b.port(defaultPort(b));
}

QByteArray connectToEntry(const QUrl& url, const QHostAddress& address) {
    const int port = url.port(defaultPort(url));
    const QByteArray host = url.host(QUrl::FullyEncoded).toLatin1();
    const QByteArray addr = address.protocol() == QAbstractSocket::IPv6Protocol
                                ? "[" + address.toString().toLatin1() + "]"
                                : address.toString().toLatin1();
    const QByteArray portText = QByteArray::number(port);
    return host + ":" + portText + ":" + addr + ":" + portText;
}

// curl sets the keep-alive idle time and interval; the number of probes needs the socket.
int setProbeCount(void*, curl_socket_t fd, curlsocktype purpose) {
#ifdef TCP_KEEPCNT
    // Applied only to the main connection socket; setsockopt's result is not checked, and the
    // connection goes on either way.
    if (purpose == CURLSOCKTYPE_IPCXN) {
        const int probes = kKeepAliveProbes;
        setsockopt(fd, IPPROTO_TCP, TCP_KEEPCNT, &probes, sizeof probes);
    }
#else
    Q_UNUSED(fd);
    Q_UNUSED(purpose);
#endif
    return CURL_SOCKOPT_OK;
}

// What curl counted since the last look; its counters may start again from 0 on a redirect.
qint64 advance(qint64 now, qint64& last) {
    // For example, last 5000 and now 300 after a restart counts 300 rather than a negative move,
    // and last becomes 300.
    const qint64 moved = now >= last ? now - last : now;
    last = now;
    return moved;
}

} // namespace

void HttpAttempt::setExtraCaFile(const QString& path) {
    extraCaFile() = path;
}

// The request's stall limit applies when it has one, else StallLimit::lowSpeed(); the timer is
// wired here but starts only in start.
HttpAttempt::HttpAttempt(std::shared_ptr<CurlMulti> multi, const HttpRequest& request,
                         std::optional<QHostAddress> connectTo, Callbacks callbacks)
    : multi_(std::move(multi))
    , request_(request)
    , connectTo_(std::move(connectTo))
    , callbacks_(std::move(callbacks))
    , stallLimit_(request.stallLimit.value_or(StallLimit::lowSpeed())) {
    connect(&progressCheck_, &QTimer::timeout, this, &HttpAttempt::checkProgress);
}

HttpAttempt::~HttpAttempt() {
    // Before the lists go: the handle's options still point at them.
    multi_->recycle(easy_, endedCleanly_);
    // Only a started attempt has lists, and curl loaded.
    if (headerList_ || connectToList_) {
        // CurlLibrary::get is reached only when start created a list, so an attempt that never
        // started does not load curl.
        const CurlLibrary& curl = CurlLibrary::get();
        curl.slistFreeAll(headerList_);
        curl.slistFreeAll(connectToList_);
    }
}

void HttpAttempt::start() {
    // The handle comes from the multi's pool and goes back to it through recycle in the
    // destructor.
    easy_ = multi_->takeEasy();
    const CurlLibrary& curl = CurlLibrary::get();
    const QByteArray url = request_.url.toEncoded();
    curl.easySetopt(easy_, CURLOPT_URL, url.constData());
    // An address without a scheme must not go out in plain text.
    curl.easySetopt(easy_, CURLOPT_DEFAULT_PROTOCOL, "https");
    // Keeps curl from using signals for its timeouts, which a program with several threads cannot
    // allow.
    curl.easySetopt(easy_, CURLOPT_NOSIGNAL, 1L);
    // curl writes its detailed message into this member buffer, which errorFor prefers to curl's
    // generic text.
    curl.easySetopt(easy_, CURLOPT_ERRORBUFFER, errorBuffer_);
    curl.easySetopt(easy_, CURLOPT_CONNECTTIMEOUT_MS, kConnectTimeoutMs);
    curl.easySetopt(easy_, CURLOPT_MAXAGE_CONN, kIdleConnectionSeconds);
    curl.easySetopt(easy_, CURLOPT_TCP_KEEPALIVE, 1L);
    curl.easySetopt(easy_, CURLOPT_TCP_KEEPIDLE, kKeepAliveIdleSeconds);
    curl.easySetopt(easy_, CURLOPT_TCP_KEEPINTVL, kKeepAliveIntervalSeconds);
    curl.easySetopt(easy_, CURLOPT_SOCKOPTFUNCTION, &setProbeCount);
    curl.easySetopt(easy_, CURLOPT_FOLLOWLOCATION, 1L);
    curl.easySetopt(easy_, CURLOPT_MAXREDIRS, kMaxRedirects);
    // A redirect may not leave TLS; the Authorization header stays with the original host.
    const bool secure = request_.url.scheme() == QLatin1String("https");
    // Any other scheme, the first address included, fails with an unsupported-protocol error.
    curl.easySetopt(easy_, CURLOPT_PROTOCOLS_STR, "http,https");
    curl.easySetopt(easy_, CURLOPT_REDIR_PROTOCOLS_STR, secure ? "https" : "http,https");
    if (!extraCaFile().isEmpty())
        curl.easySetopt(easy_, CURLOPT_CAINFO, extraCaFile().toLocal8Bit().constData());

    if (request_.method == "GET") {
        curl.easySetopt(easy_, CURLOPT_HTTPGET, 1L);
    } else {
        // Methods such as PUT are sent as POST with the method word replaced, so the body options
        // below still apply.
        if (request_.method != "POST")
            curl.easySetopt(easy_, CURLOPT_CUSTOMREQUEST, request_.method.constData());
        curl.easySetopt(easy_, CURLOPT_POST, 1L);
        // The size is known in advance, so curl sends a Content-Length instead of chunked
        // encoding.
        curl.easySetopt(easy_, CURLOPT_POSTFIELDSIZE_LARGE,
                        static_cast<curl_off_t>(request_.bodySize()));
        // A file body is streamed by bodyReader_, and the seek callback lets curl rewind it when
        // it must send the body again.
        if (request_.file) {
            bodyReader_.emplace(request_);
            curl.easySetopt(easy_, CURLOPT_READFUNCTION, &HttpAttempt::onRead);
            curl.easySetopt(easy_, CURLOPT_READDATA, this);
            curl.easySetopt(easy_, CURLOPT_SEEKFUNCTION, &HttpAttempt::onSeek);
            curl.easySetopt(easy_, CURLOPT_SEEKDATA, this);
        } else {
            // The request (and with it the body's bytes) lives as long as the transfer.
            curl.easySetopt(easy_, CURLOPT_POSTFIELDS, request_.body.constData());
        }
    }

    // Each header goes to curl as one "Name: value" line.
    for (const auto& [name, value] : request_.headers)
        headerList_ = curl.slistAppend(headerList_, (name + ": " + value).constData());
    // The body is ready; waiting for "100 Continue" would only add a round trip.
    headerList_ = curl.slistAppend(headerList_, "Expect:");
    curl.easySetopt(easy_, CURLOPT_HTTPHEADER, headerList_);

    // Pins the connection to one already chosen address instead of a fresh lookup of the host.
    if (connectTo_) {
        connectToList_ =
            curl.slistAppend(connectToList_, connectToEntry(request_.url, *connectTo_).constData());
        curl.easySetopt(easy_, CURLOPT_CONNECT_TO, connectToList_);
    }

    // Each callback gets this attempt back as its user data.
    curl.easySetopt(easy_, CURLOPT_HEADERFUNCTION, &HttpAttempt::onHeader);
    curl.easySetopt(easy_, CURLOPT_HEADERDATA, this);
    curl.easySetopt(easy_, CURLOPT_WRITEFUNCTION, &HttpAttempt::onBody);
    curl.easySetopt(easy_, CURLOPT_WRITEDATA, this);

    // Fires once per stall window (as scaled by Timing), never below 1 ms so a zero window cannot
    // become a timer that fires on every pass of the event loop.
    progressCheck_.start(
        std::max(std::chrono::milliseconds(1), Timing::scaled(stallLimit_.window)));
    multi_->add(
        easy_, this, [this](CURLcode code) { finish(code); }, request_.readRestMs);
}

// Cancels without a done callback: doneReported_ blocks finish, flush and stopTransfer from
// reporting anything afterwards.
void HttpAttempt::stop() {
    doneReported_ = true;
    progressCheck_.stop();
    if (easy_)
        multi_->remove(easy_);
}

// Swapping hands over the buffered bytes without a copy and leaves the buffer empty for the next
// writes.
QByteArray HttpAttempt::takeData() {
    QByteArray out;
    out.swap(pending_);
    return out;
}

// Header bytes count as received for the stall check; returning 0 instead of the full size makes
// curl abort the transfer, and finish then reports the reason kept in stop_.
size_t HttpAttempt::onHeader(char* data, size_t size, size_t count, void* self) {
    const size_t total = size * count;
    auto* me = static_cast<HttpAttempt*>(self);
    me->received_ += static_cast<qint64>(total);
    return me->headerLine(QByteArray(data, static_cast<qsizetype>(total))) ? total : 0;
}

size_t HttpAttempt::onBody(char* data, size_t size, size_t count, void* self) {
    const size_t total = size * count;
    auto* me = static_cast<HttpAttempt*>(self);
    me->received_ += static_cast<qint64>(total);
    me->bodyBytes_ += static_cast<qint64>(total);
    // A limit of 0 or less means no limit. With a limit of 1000, writes of 600 and then 500 make
    // 1100, so the second write is refused and its bytes are not kept.
    if (me->request_.maxBodyBytes > 0 && me->bodyBytes_ > me->request_.maxBodyBytes) {
        me->stop_ = Stop::TooLarge;
        return 0;
    }
    me->pending_.append(data, static_cast<qsizetype>(total));
    // The data callback is deferred until after the multi's current action, so many writes in one
    // pass give a single callback.
    me->scheduleFlush();
    return total;
}

size_t HttpAttempt::onRead(char* buffer, size_t size, size_t count, void* self) {
    const size_t total = size * count;
    auto* me = static_cast<HttpAttempt*>(self);
    // A negative count from the reader aborts the upload; the kept reason then takes precedence
    // over curl's abort code in finish.
    const qint64 got = me->bodyReader_->read(buffer, static_cast<qint64>(total));
    if (got < 0) {
        me->stop_ = Stop::BodyUnreadable;
        return CURL_READFUNC_ABORT;
    }
    return static_cast<size_t>(got);
}

int HttpAttempt::onSeek(void* self, curl_off_t offset, int origin) {
    auto* me = static_cast<HttpAttempt*>(self);
    // Only seeks from the start are supported; the reader decides whether it can go back to that
    // offset.
    if (origin != SEEK_SET)
        return CURL_SEEKFUNC_CANTSEEK;
    return me->bodyReader_->seek(offset) ? CURL_SEEKFUNC_OK : CURL_SEEKFUNC_FAIL;
}

bool HttpAttempt::headerLine(const QByteArray& raw) {
    // A status line opens a new block, dropping the headers of an earlier informational or
    // redirect block.
    const QByteArray line = raw.trimmed();
    if (line.startsWith("HTTP/")) {
        blockHeaders_.clear();
        return true;
    }
    if (!line.isEmpty()) {
        const qsizetype colon = line.indexOf(':');
        // A line with no colon, or one that starts with a colon, is skipped without failing the
        // transfer.
        if (colon <= 0)
            return true;
        // Names are lowercased for lookup, and a repeated header has its values joined, so two
        // "Vary" lines "a" and "b" read as "a,b".
        const QByteArray name = line.left(colon).trimmed().toLower();
        const QByteArray value = line.mid(colon + 1).trimmed();
        auto [it, inserted] = blockHeaders_.emplace(name, value);
        if (!inserted)
            it->second += "," + value;
        return true;
    }
    // End of one header block: informational and followed redirects are not the response.
    long code = 0;
    // Read at the end of the block, so curl reports the status of this block's response.
    CurlLibrary::get().easyGetinfo(easy_, CURLINFO_RESPONSE_CODE, &code);
    const int status = static_cast<int>(code);
    // 1xx blocks such as "100 Continue" are skipped; the real response follows.
    if (status < 200)
        return true;
    // curl follows only a redirect that has a Location, so a 3xx without one is the final
    // response.
    if (isRedirect(status) && blockHeaders_.count("location"))
        return acceptsRedirect();
    const auto length = blockHeaders_.find("content-length");
    // Checked before any body arrives; a Content-Length that does not parse reads as 0 and passes,
    // leaving onBody to enforce the limit.
    if (request_.maxBodyBytes > 0 && length != blockHeaders_.end() &&
        length->second.toLongLong() > request_.maxBodyBytes) {
        stop_ = Stop::TooLarge; // refused before a byte of it is held
        return false;
    }
    // Only the final block becomes the response seen by the owner.
    status_ = status;
    headers_ = blockHeaders_;
    headersComplete_ = true;
    scheduleFlush();
    return true;
}

bool HttpAttempt::acceptsRedirect() {
    // A request that can be repeated and carries no credentials may follow a redirect to any host
    // curl's protocol rules allow.
    if (request_.isIdempotent() && !request_.carriesCredentials())
        return true;
    // curl would resend the body (a sign-in's password) to whatever host the server names.
    // An authenticated call arrives there without its token (curl keeps it to the first
    // host): whatever that origin answers is no answer for this user, and its 401 would end
    // a session that is still valid.
    char* effective = nullptr;
    CurlLibrary::get().easyGetinfo(easy_, CURLINFO_EFFECTIVE_URL, &effective);
    // The Location is resolved against the current hop, which curl reports as the effective URL,
    // so a relative one such as "/b" lands on that hop's host.
    const QUrl current = effective ? QUrl::fromEncoded(effective) : request_.url;
    const QUrl target =
        current.resolved(QUrl(QString::fromUtf8(blockHeaders_["location"]), QUrl::StrictMode));
    // The target is compared with the original request, not the current hop, so a chain of
    // redirects cannot step away one origin at a time.
    if (target.isValid() && sameOrigin(target, request_.url))
        return true;
    // Only the scheme, host and port are kept for the message, cut to 200 characters.
    refusedOrigin_ = cutText(target
                                 .adjusted(QUrl::RemoveUserInfo | QUrl::RemovePath |
                                           QUrl::RemoveQuery | QUrl::RemoveFragment)
                                 .toString(),
                             200);
    stop_ = Stop::RedirectRefused;
    return false;
}

void HttpAttempt::checkProgress() {
    // Runs once per window; bytes moved in both directions together must reach minBytes, or the
    // transfer ends as stalled.
    if (bytesMovedSinceLastCheck() < stallLimit_.minBytes)
        stopTransfer(Stop::Stalled);
}

qint64 HttpAttempt::bytesMovedSinceLastCheck() {
    long requestBytes = 0;
    curl_off_t uploadBytes = 0;
    // The request size counts the header bytes sent and the upload size counts the body, so a slow
    // upload also counts as progress.
    CurlLibrary::get().easyGetinfo(easy_, CURLINFO_REQUEST_SIZE, &requestBytes);
    CurlLibrary::get().easyGetinfo(easy_, CURLINFO_SIZE_UPLOAD_T, &uploadBytes);
    return advance(received_, checkedReceived_) +
           advance(static_cast<qint64>(requestBytes), checkedRequestBytes_) +
           advance(static_cast<qint64>(uploadBytes), checkedUploadBytes_);
}

// Does nothing once done was reported; buffered data reaches the owner before the error, but only
// if started was already delivered.
void HttpAttempt::stopTransfer(Stop reason) {
    if (doneReported_)
        return;
    stop_ = reason;
    multi_->remove(easy_); // closes the connection: nothing else can use it half-read
    if (startReported_)
        flush();
    report(stopError());
}

void HttpAttempt::scheduleFlush() {
    // The flag keeps at most one flush queued at a time.
    if (flushScheduled_)
        return;
    flushScheduled_ = true;
    multi_->afterAction(this, [this] { flush(); });
}

void HttpAttempt::flush() {
    flushScheduled_ = false;
    // Nothing more is delivered after done, so a flush queued before a stop finds nothing to do.
    if (doneReported_)
        return;
    // started always comes before the first data callback.
    if (headersComplete_ && !startReported_) {
        startReported_ = true;
        callbacks_.started();
    }
    if (startReported_ && !pending_.isEmpty())
        callbacks_.data();
}

void HttpAttempt::finish(CURLcode code) {
    if (doneReported_)
        return;
    // When a callback refused the transfer, curl's own code only reflects that refusal, so the
    // recorded reason is reported instead.
    if (stop_ != Stop::None) {
        if (startReported_)
            flush();
        report(stopError());
        return;
    }
    if (code == CURLE_OK) {
        if (!headersComplete_) {
            // A response without headers block end (HTTP/0.9-like); take what curl knows.
            long status = 0;
            CurlLibrary::get().easyGetinfo(easy_, CURLINFO_RESPONSE_CODE, &status);
            status_ = static_cast<int>(status);
            headers_ = blockHeaders_;
            headersComplete_ = true;
        }
        // Tells recycle in the destructor that the handle finished its transfer normally.
        endedCleanly_ = true;
        // Delivers started and any last bytes before done, so the owner sees the whole body first.
        flush();
        report(std::nullopt);
        return;
    }
    if (startReported_)
        flush();
    report(errorFor(code));
}

// Stops the stall timer together with the report, so no stall can be reported after done.
void HttpAttempt::report(std::optional<NetworkError> error) {
    doneReported_ = true;
    progressCheck_.stop();
    callbacks_.done(std::move(error));
}

// True once curl counted any request header bytes, meaning the request head left this machine.
bool HttpAttempt::requestWasSent() const {
    long requestBytes = 0;
    CurlLibrary::get().easyGetinfo(easy_, CURLINFO_REQUEST_SIZE, &requestBytes);
    return requestBytes > 0;
}

NetworkError HttpAttempt::errorFor(CURLcode code) const {
    // curl's buffer holds the more specific message; when empty, the generic text for the code is
    // used.
    const QString curlText = errorBuffer_[0]
                                 ? QString::fromUtf8(errorBuffer_)
                                 : QString::fromUtf8(CurlLibrary::get().easyStrerror(code));
    // User info, query and fragment are removed so that neither credentials nor query values reach
    // the log.
    qCDebug(lcApi).noquote() << QStringLiteral("%1 %2 failed: curl %3: %4")
                                    .arg(QString::fromLatin1(request_.method),
                                         request_.url
                                             .adjusted(QUrl::RemoveUserInfo | QUrl::RemoveQuery |
                                                       QUrl::RemoveFragment)
                                             .toString(),
                                         QString::number(static_cast<int>(code)),
                                         cutText(curlText, 300));
    return NetworkError(kindOf(code), failureTextFor(code, request_.url), request_.url,
                        requestWasSent());
}

NetworkError HttpAttempt::stopError() const {
    using Kind = NetworkError::Kind;
    switch (stop_) {
    case Stop::Stalled: {
        const auto seconds =
            std::chrono::duration_cast<std::chrono::seconds>(stallLimit_.window).count();
        return NetworkError(Kind::Timeout,
                            QStringLiteral("网络传输停滞：%1 秒内几乎没有收发数据").arg(seconds),
                            request_.url, requestWasSent());
    }
    case Stop::TooLarge:
        // Megabytes come from integer division by 2^20: 10485760 gives 10, and 1500000 gives 1. A
        // response was under way, so the request counts as sent.
        return NetworkError(
            Kind::Other,
            QStringLiteral("服务器回复过大（超过 %1 MB）").arg(request_.maxBodyBytes / (1 << 20)),
            request_.url, true);
    case Stop::RedirectRefused:
        return NetworkError(
            Kind::Other,
            QStringLiteral("服务器要求把请求转到另一个站点（%1），已拒绝").arg(refusedOrigin_),
            request_.url, true);
    case Stop::BodyUnreadable:
        // The reader's own failure text, or an empty text when it gave none.
        return NetworkError(Kind::Other, bodyReader_->failure().value_or(QString()), request_.url,
                            requestWasSent());
    case Stop::None:
        break;
    }
    // Stop::None gives an Other error with no text.
    return NetworkError(Kind::Other, {}, request_.url, requestWasSent());
}

} // namespace torvane
