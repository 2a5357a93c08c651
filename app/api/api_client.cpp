#include "api/api_client.h"

#include "api/device_channel.h"
#include "torvane_build_config.h"

#include <QRegularExpression>
#include <QStringDecoder>

namespace torvane {

namespace {

ApiClient::SessionExpiredHook& sessionExpiredHook() {
    static ApiClient::SessionExpiredHook hook;
    return hook;
}

const QString kSessionExpired = QStringLiteral("登录已失效，请重新登录");

int& liveClients() {
    static int count = 0;
    return count;
}

} // namespace

QString decodeUtf8Strict(const QByteArray& bytes) {
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = decoder.decode(bytes);
    if (decoder.hasError())
        throw DecodeError();
    return text;
}

std::shared_ptr<ApiClient> ApiClient::create(const QString& server) {
    return std::shared_ptr<ApiClient>(new ApiClient(server));
}

ApiClient::ApiClient(const QString& server)
    : server_(normalizeServer(server))
    , device_(std::make_unique<DeviceChannel>(*this)) {
    ++liveClients();
}

ApiClient::~ApiClient() {
    --liveClients();
}

int ApiClient::liveCount() {
    return liveClients();
}

QString ApiClient::defaultServer() {
    return QStringLiteral("https://") + QStringLiteral(TORVANE_HOSTED_HOST) +
           QStringLiteral("/torvane");
}

QString ApiClient::normalizeServer(const QString& input) {
    QString text = input.trimmed();
    if (text.isEmpty())
        text = defaultServer();
    // http or https in any case is kept (in lower case); anything else is a host, reached over
    // TLS: "httpd.corp.example" is no scheme, and a password never goes out in clear by default.
    static const QRegularExpression schemePrefix(QStringLiteral("^https?:"),
                                                 QRegularExpression::CaseInsensitiveOption);
    const QRegularExpressionMatch given = schemePrefix.match(text);
    if (given.hasMatch())
        text.replace(0, given.capturedLength(), given.captured().toLower());
    else
        text.prepend(QStringLiteral("https://"));
    while (text.endsWith(QLatin1Char('/')))
        text.chop(1);

    // The marker is looked for in the path only: a host named "torvane" is not a base path.
    const QString marker = QStringLiteral("/torvane/");
    const qsizetype scheme = text.indexOf(QLatin1String("://"));
    const qsizetype pathStart = scheme < 0 ? 0 : text.indexOf(QLatin1Char('/'), scheme + 3);
    const qsizetype at = pathStart < 0 ? -1 : text.indexOf(marker, pathStart);
    if (at >= 0)
        return text.left(at + marker.size() - 1);

    for (bool removed = true; removed;) {
        removed = false;
        for (const QLatin1String suffix : {QLatin1String("/api"), QLatin1String("/auth")}) {
            if (text.toLower().endsWith(suffix)) {
                text.chop(suffix.size());
                removed = true;
            }
        }
    }

    const QUrl url(text, QUrl::StrictMode);
    if (url.isValid() && url.path().isEmpty())
        text += QStringLiteral("/torvane");
    return text;
}

QList<QPair<QByteArray, QByteArray>> ApiClient::authHeaders() const {
    QList<QPair<QByteArray, QByteArray>> headers{{"Content-Type", "application/json"}};
    if (token_)
        headers.append({"Authorization", "Bearer " + token_->toUtf8()});
    return headers;
}

void ApiClient::setOnSessionExpired(SessionExpiredHook hook) {
    sessionExpiredHook() = std::move(hook);
}

const QString& ApiClient::sessionExpiredText() {
    return kSessionExpired;
}

void ApiClient::connectDevice() {
    device_->connectChannel();
}

void ApiClient::disconnectDevice() {
    device_->disconnect();
}

bool ApiClient::isDeviceConnected() const {
    return device_->state() != DeviceChannel::State::Closed;
}

void ApiClient::endSession() {
    const auto self = shared_from_this(); // the streams ended here may hold the last reference
    disconnectDevice();
    ++endedSessions_;
    emit sessionEnded();
    // Each awaiting coroutine then resumes with the failure, finds its screen or session gone,
    // and ends: its frame holds this client, whose stack holds the reply that holds the frame.
    http_.cancelAll();
}

HttpRequest ApiClient::request(QByteArray method, const QString& path) const {
    HttpRequest request;
    request.method = std::move(method);
    request.url = QUrl(base() + path);
    request.headers = authHeaders();
    return request;
}

void ApiClient::checkedStatus(const HttpResponse& response) const {
    // The status comes first: a 401 ends the session whatever bytes its body holds.
    if (response.status == 401) {
        if (sessionExpiredHook())
            sessionExpiredHook()(token_);
        throw ApiError(kSessionExpired);
    }
    if (response.status >= 400)
        throw httpStatusError(response.status, decodeUtf8Strict(response.body));
}

Json ApiClient::checkedJson(const HttpResponse& response) const {
    checkedStatus(response);
    // Text the JSON reader takes is valid UTF-8 (it checks every string, and bytes outside
    // strings are ASCII): only a body that is not JSON needs decoding, which for a long
    // reply costs as much as reading it.
    if (auto value = parseJson(response.body))
        return *value;
    return Json(utf8(decodeUtf8Strict(response.body)));
}

QCoro::Task<Json> ApiClient::apiGet(QString path,
                                    std::optional<std::chrono::milliseconds> callLimit) {
    auto self = shared_from_this();
    HttpRequest req = request("GET", path);
    req.callLimit = callLimit;
    const HttpResponse response = co_await http_.send(std::move(req));
    co_return checkedJson(response);
}

QCoro::Task<QByteArray> ApiClient::apiGetBody(QString path,
                                              std::optional<std::chrono::milliseconds> callLimit) {
    auto self = shared_from_this();
    HttpRequest req = request("GET", path);
    req.callLimit = callLimit;
    HttpResponse response = co_await http_.send(std::move(req));
    checkedStatus(response);
    co_return std::move(response.body);
}

QCoro::Task<Json> ApiClient::apiPost(QString path, Json body) {
    auto self = shared_from_this();
    HttpRequest req = request("POST", path);
    req.body = dumpJson(body);
    const HttpResponse response = co_await http_.send(std::move(req));
    co_return checkedJson(response);
}

QCoro::Task<LoginResult> ApiClient::login(QString tenantSlug, QString username, QString password) {
    auto self = shared_from_this();
    HttpRequest req;
    req.method = "POST";
    req.url = QUrl(base() + QStringLiteral("/auth/login"));
    req.headers = {{"Content-Type", "application/json"}}; // never the previous bearer token
    Json body = Json::object();
    body["tenantSlug"] = utf8(tenantSlug);
    body["username"] = utf8(username);
    body["password"] = utf8(password);
    req.body = dumpJson(body);

    const HttpResponse response = co_await http_.send(std::move(req));
    decodeUtf8Strict(response.body);
    const std::optional<Json> reply = parseJson(response.body);
    if (!reply) {
        throw ApiError(
            QStringLiteral("服务器返回了非接口数据（HTTP %1）。通常是「服务器地址」填写有误，"
                           "请点右上角 ⚙ 检查：SaaS 应为 %2（不要带 /api、/auth 等后缀）")
                .arg(response.status)
                .arg(defaultServer()));
    }
    if (reply->is_object() && reply->contains("error") && !(*reply)["error"].is_null())
        throw ApiError(textOf((*reply)["error"]));
    if (response.status >= 400)
        throw ApiError(QStringLiteral("登录失败（HTTP %1）").arg(response.status));
    if (!reply->is_object() || !reply->contains("token") || !(*reply)["token"].is_string())
        throw ClientFailure(QStringLiteral("服务器回复中没有登录令牌"));
    token_ = qs((*reply)["token"].get<std::string>());
    co_return LoginResult{*token_};
}

QCoro::Task<Json> ApiClient::meRaw() {
    auto self = shared_from_this();
    const Json reply = co_await apiGet(QStringLiteral("/auth/me"));
    co_return reply.is_object() ? reply : Json::object();
}

} // namespace torvane
