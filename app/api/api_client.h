#pragma once

#include "api/http_stack.h"
#include "util/json.h"

#include <QCoroTask>
#include <QObject>
#include <QString>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

namespace torvane {

struct LoginResult {
    QString token;
};

// The only gateway to the server's API. One client per server address and account; a client
// given up by the session keeps working until its calls in flight have ended (each call holds
// the client alive).
class ApiClient : public QObject, public std::enable_shared_from_this<ApiClient> {
    Q_OBJECT
public:
    static std::shared_ptr<ApiClient> create(const QString& server);
    ~ApiClient() override;

    // The built-in address of the hosted service.
    static QString defaultServer();
    // The canonical base address for what a user typed.
    static QString normalizeServer(const QString& text);

    const QString& server() const { return server_; }
    const std::optional<QString>& token() const { return token_; }
    void setToken(std::optional<QString> token) { token_ = std::move(token); }
    QString base() const { return server_ + QStringLiteral("/api"); }

    // "Content-Type" and, with a token, "Authorization".
    QList<QPair<QByteArray, QByteArray>> authHeaders() const;

    // Any JSON value the server returns (a text body that is not JSON comes back as a JSON
    // string); raises ApiError, NetworkError or a decoding failure.
    QCoro::Task<Json> apiGet(QString path);
    QCoro::Task<Json> apiPost(QString path, Json body);

    QCoro::Task<LoginResult> login(QString tenantSlug, QString username, QString password);
    QCoro::Task<Json> meRaw();

    // Called on a 401 through the common check, with the token that met it, so that only the
    // session still using that token ends. Process-wide, installed by the session object.
    using SessionExpiredHook = std::function<void(const std::optional<QString>& token)>;
    static void setOnSessionExpired(SessionExpiredHook hook);

    // The device event channel of this client: opened after a profile refresh or sign-in and
    // closed whenever the session gives the client up.
    void connectDevice();
    void disconnectDevice();
    bool isDeviceConnected() const { return deviceConnected_; }

    HttpStack& http() { return http_; }

    // The common check of a reply: strict UTF-8, then 401, JSON or the body text, errors.
    Json checkedJson(const HttpResponse& response) const;

    static constexpr std::chrono::milliseconds listCallLimit{20000};

    // ---- streamed calls (server-sent events) ----

    // ---- chat endpoints ----

    // ---- panel endpoints ----

private:
    explicit ApiClient(const QString& server);
    HttpRequest request(QByteArray method, const QString& path) const;

    QString server_;
    std::optional<QString> token_;
    HttpStack http_;
    bool deviceConnected_ = false;
};

// Decodes bytes as strict UTF-8; malformed input raises DecodeError.
QString decodeUtf8Strict(const QByteArray& bytes);

class DecodeError : public ClientFailure {
public:
    DecodeError()
        : ClientFailure(QStringLiteral("服务器回复不是有效的 UTF-8 文本")) {}
};

} // namespace torvane
