#include "api/http_attempt.h"

namespace torvane {

namespace {

constexpr long kConnectTimeoutMs = 15000;
constexpr long kIdleConnectionSeconds = 30;
constexpr long kMaxRedirects = 5;

QString& extraCaFile() {
    static QString path;
    return path;
}

NetworkError::Kind kindOf(CURLcode code) {
    switch (code) {
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_RESOLVE_PROXY:
        return NetworkError::Kind::HostLookup;
    case CURLE_COULDNT_CONNECT:
        return NetworkError::Kind::Connect;
    case CURLE_OPERATION_TIMEDOUT:
        return NetworkError::Kind::Timeout;
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_CIPHER:
    case CURLE_SSL_ISSUER_ERROR:
    case CURLE_SSL_PINNEDPUBKEYNOTMATCH:
    case CURLE_SSL_INVALIDCERTSTATUS:
    case CURLE_SSL_SHUTDOWN_FAILED:
        return NetworkError::Kind::Tls;
    case CURLE_SEND_ERROR:
    case CURLE_RECV_ERROR:
    case CURLE_GOT_NOTHING:
    case CURLE_PARTIAL_FILE:
    case CURLE_WEIRD_SERVER_REPLY:
    case CURLE_HTTP2:
    case CURLE_HTTP2_STREAM:
    case CURLE_READ_ERROR:
        return NetworkError::Kind::Transfer;
    case CURLE_ABORTED_BY_CALLBACK:
        return NetworkError::Kind::Cancelled;
    default:
        return NetworkError::Kind::Other;
    }
}

bool isRedirect(int status) {
    return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

QByteArray connectToEntry(const QUrl& url, const QHostAddress& address) {
    const int port = url.port(url.scheme() == QLatin1String("https") ? 443 : 80);
    const QByteArray host = url.host(QUrl::FullyEncoded).toLatin1();
    const QByteArray addr = address.protocol() == QAbstractSocket::IPv6Protocol
                                ? "[" + address.toString().toLatin1() + "]"
                                : address.toString().toLatin1();
    const QByteArray portText = QByteArray::number(port);
    return host + ":" + portText + ":" + addr + ":" + portText;
}

} // namespace

void HttpAttempt::setExtraCaFile(const QString& path) {
    extraCaFile() = path;
}

HttpAttempt::HttpAttempt(std::shared_ptr<CurlMulti> multi, const HttpRequest& request,
                         std::optional<QHostAddress> connectTo, Callbacks callbacks)
    : multi_(std::move(multi))
    , request_(request)
    , connectTo_(std::move(connectTo))
    , callbacks_(std::move(callbacks)) {}

HttpAttempt::~HttpAttempt() {
    if (easy_) {
        multi_->remove(easy_);
        curl_easy_cleanup(easy_);
    }
    curl_slist_free_all(headerList_);
    curl_slist_free_all(connectToList_);
}

void HttpAttempt::start() {
    easy_ = curl_easy_init();
    const QByteArray url = request_.url.toEncoded();
    curl_easy_setopt(easy_, CURLOPT_URL, url.constData());
    curl_easy_setopt(easy_, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(easy_, CURLOPT_ERRORBUFFER, errorBuffer_);
    curl_easy_setopt(easy_, CURLOPT_CONNECTTIMEOUT_MS, kConnectTimeoutMs);
    curl_easy_setopt(easy_, CURLOPT_MAXAGE_CONN, kIdleConnectionSeconds);
    curl_easy_setopt(easy_, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(easy_, CURLOPT_MAXREDIRS, kMaxRedirects);
    // A redirect may not leave TLS; the Authorization header stays with the original host.
    const bool secure = request_.url.scheme() == QLatin1String("https");
    curl_easy_setopt(easy_, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(easy_, CURLOPT_REDIR_PROTOCOLS_STR, secure ? "https" : "http,https");
    if (!extraCaFile().isEmpty())
        curl_easy_setopt(easy_, CURLOPT_CAINFO, extraCaFile().toLocal8Bit().constData());

    if (request_.method == "GET") {
        curl_easy_setopt(easy_, CURLOPT_HTTPGET, 1L);
    } else {
        if (request_.method != "POST")
            curl_easy_setopt(easy_, CURLOPT_CUSTOMREQUEST, request_.method.constData());
        curl_easy_setopt(easy_, CURLOPT_POST, 1L);
        curl_easy_setopt(easy_, CURLOPT_POSTFIELDSIZE_LARGE,
                         static_cast<curl_off_t>(request_.body.size()));
        curl_easy_setopt(easy_, CURLOPT_COPYPOSTFIELDS, request_.body.constData());
    }

    for (const auto& [name, value] : request_.headers)
        headerList_ = curl_slist_append(headerList_, (name + ": " + value).constData());
    // The body is already whole; waiting for "100 Continue" would only add a round trip.
    headerList_ = curl_slist_append(headerList_, "Expect:");
    curl_easy_setopt(easy_, CURLOPT_HTTPHEADER, headerList_);

    if (connectTo_) {
        connectToList_ = curl_slist_append(connectToList_,
                                           connectToEntry(request_.url, *connectTo_).constData());
        curl_easy_setopt(easy_, CURLOPT_CONNECT_TO, connectToList_);
    }

    curl_easy_setopt(easy_, CURLOPT_HEADERFUNCTION, &HttpAttempt::onHeader);
    curl_easy_setopt(easy_, CURLOPT_HEADERDATA, this);
    curl_easy_setopt(easy_, CURLOPT_WRITEFUNCTION, &HttpAttempt::onBody);
    curl_easy_setopt(easy_, CURLOPT_WRITEDATA, this);

    multi_->add(
        easy_, this, [this](CURLcode code) { finish(code); }, request_.readRestMs);
}

QByteArray HttpAttempt::takeData() {
    QByteArray out;
    out.swap(pending_);
    return out;
}

size_t HttpAttempt::onHeader(char* data, size_t size, size_t count, void* self) {
    const size_t total = size * count;
    static_cast<HttpAttempt*>(self)->headerLine(QByteArray(data, static_cast<qsizetype>(total)));
    return total;
}

size_t HttpAttempt::onBody(char* data, size_t size, size_t count, void* self) {
    const size_t total = size * count;
    auto* me = static_cast<HttpAttempt*>(self);
    me->pending_.append(data, static_cast<qsizetype>(total));
    me->scheduleFlush();
    return total;
}

void HttpAttempt::headerLine(const QByteArray& raw) {
    const QByteArray line = raw.trimmed();
    if (line.startsWith("HTTP/")) {
        blockHeaders_.clear();
        return;
    }
    if (!line.isEmpty()) {
        const qsizetype colon = line.indexOf(':');
        if (colon <= 0)
            return;
        const QByteArray name = line.left(colon).trimmed().toLower();
        const QByteArray value = line.mid(colon + 1).trimmed();
        auto [it, inserted] = blockHeaders_.emplace(name, value);
        if (!inserted)
            it->second += "," + value;
        return;
    }
    // End of one header block: informational and followed redirects are not the response.
    long code = 0;
    curl_easy_getinfo(easy_, CURLINFO_RESPONSE_CODE, &code);
    const int status = static_cast<int>(code);
    if (status < 200 || (isRedirect(status) && blockHeaders_.count("location")))
        return;
    status_ = status;
    headers_ = blockHeaders_;
    headersComplete_ = true;
    scheduleFlush();
}

void HttpAttempt::scheduleFlush() {
    if (flushScheduled_)
        return;
    flushScheduled_ = true;
    multi_->afterAction(this, [this] { flush(); });
}

void HttpAttempt::flush() {
    flushScheduled_ = false;
    if (headersComplete_ && !startReported_) {
        startReported_ = true;
        callbacks_.started();
    }
    if (startReported_ && !pending_.isEmpty())
        callbacks_.data();
}

void HttpAttempt::finish(CURLcode code) {
    if (code == CURLE_OK) {
        if (!headersComplete_) {
            // A response without headers block end (HTTP/0.9-like); take what curl knows.
            long status = 0;
            curl_easy_getinfo(easy_, CURLINFO_RESPONSE_CODE, &status);
            status_ = static_cast<int>(status);
            headers_ = blockHeaders_;
            headersComplete_ = true;
        }
        flush();
        callbacks_.done(std::nullopt);
        return;
    }
    if (startReported_)
        flush();
    callbacks_.done(errorFor(code));
}

NetworkError HttpAttempt::errorFor(CURLcode code) const {
    long requestBytes = 0;
    curl_easy_getinfo(easy_, CURLINFO_REQUEST_SIZE, &requestBytes);
    const QString text = errorBuffer_[0] ? QString::fromUtf8(errorBuffer_)
                                         : QString::fromUtf8(curl_easy_strerror(code));
    return NetworkError(kindOf(code), text, request_.url, requestBytes > 0);
}

} // namespace torvane
