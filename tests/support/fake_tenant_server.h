#pragma once

#include "support/fake_request.h"
#include "support/fake_response.h"
#include "support/fake_router.h"
#include "support/fake_stream.h"
#include "support/fake_tenant_directory.h"

#include "util/json.h"

#include <QHostAddress>
#include <QList>
#include <QObject>
#include <QSslCertificate>
#include <QSslKey>
#include <QString>

#include <functional>
#include <map>
#include <memory>
#include <optional>

class QTcpServer;

namespace torvane::testing {

class FakeConnection;
class TestCertificate;

// A scriptable HTTP/1.1 tenant server on the loopback address, for integration tests and for
// trying the client by hand (tests/support/demo).
//
// Routing: routes are registered without the base path ("/api/auth/login"); a request matches
// with or without the base path in front ("/api/auth/login" and "/torvane/api/auth/login").
// The request log keeps the full `path` and the stripped `routePath`.
//
// Connections are kept alive unless the client sends "Connection: close"; every reply carries a
// Content-Length except streamed ones, which use chunked coding and close the connection at
// their end. Unknown routes answer 404 {"error":"not found"}.
//
// The login and profile endpoints are built in and answer from directory(); a test can
// override them with on() like any other route.
class FakeTenantServer : public QObject {
    Q_OBJECT

public:
    explicit FakeTenantServer(QObject* parent = nullptr);
    ~FakeTenantServer() override;

    // --- listening

    bool listen(const QHostAddress& address = QHostAddress::LocalHost, quint16 port = 0);
    // TLS with the given identity; baseUrl() uses the host set with setUrlHost().
    bool listenTls(const QSslCertificate& certificate, const QSslKey& key,
                   const QHostAddress& address = QHostAddress::LocalHost, quint16 port = 0);
    // TLS with a generated test certificate; also sets the URL host to its host name.
    bool listenTls(const TestCertificate& certificate,
                   const QHostAddress& address = QHostAddress::LocalHost, quint16 port = 0);
    // Stops listening and drops every open connection: later connects are refused.
    void close();
    // Listens again on the same address, port and (for TLS) identity.
    bool reopen();
    bool isListening() const;
    bool isTls() const { return m_tls.has_value(); }
    quint16 port() const { return m_port; }
    QString errorString() const { return m_error; }

    // "http://127.0.0.1:<port>" (or https and the URL host), without the base path.
    QString baseUrl() const;
    // baseUrl() plus the base path: what the client is given as its server address.
    QString serverUrl() const;
    // Host name written into URLs; by default the listening address (127.0.0.1 for "any").
    void setUrlHost(const QString& host) { m_urlHost = host; }
    // Path prefix the client puts in front of "/api" ("/torvane" by default; empty for none).
    void setBasePath(const QString& basePath) { m_basePath = basePath; }
    QString basePath() const { return m_basePath; }

    // While paused, connections (new ones too) read nothing of what clients send: connections
    // are accepted but requests never answered, and an upload stalls once the socket buffers
    // are full. Reading goes on where it stopped on resume.
    void pauseReading() { setReadingPaused(true); }
    void resumeReading() { setReadingPaused(false); }

    // TCP connections accepted since construction (connection reuse shows here).
    int connectionsAccepted() const { return m_nextConnectionId - 1; }
    int openConnections() const { return static_cast<int>(m_connections.size()); }

    // --- routes and replies

    void on(const QByteArray& method, const QString& path, FakeHandler handler);
    void onPrefix(const QByteArray& method, const QString& prefix, FakeHandler handler);
    void reply(const QByteArray& method, const QString& path, int status, const Json& body);
    void replyText(const QByteArray& method, const QString& path, int status,
                   const QByteArray& body,
                   const QByteArray& contentType = "text/plain; charset=utf-8");
    void removeRoute(const QByteArray& method, const QString& path);
    // Delay of every reply whose own delayMs is unset.
    void setDefaultDelay(int ms) { m_defaultDelayMs = ms; }

    // --- request log

    QList<RecordedRequest> requests() const { return m_requests; }
    // Requests with this method whose routePath (or full path) is `path`.
    QList<RecordedRequest> requestsTo(const QByteArray& method, const QString& path) const;
    void clearRequests() { m_requests.clear(); }
    // Runs the event loop until the log holds at least `count` requests; false on time-out.
    bool waitForRequests(int count, int timeoutMs = 5000);
    bool waitForRequestsTo(const QByteArray& method, const QString& path, int count,
                           int timeoutMs = 5000);

    // The stream of the most recent streamed reply (null before any).
    std::shared_ptr<FakeStream> lastStream() const { return m_lastStream; }

    // --- tenants, users and tokens

    FakeTenantDirectory& directory() { return m_directory; }
    const FakeTenantDirectory& directory() const { return m_directory; }
    void loadDemoData() { m_directory.loadDemoData(); }
    void addTenant(const QString& slug, const QString& name, const QString& edition = "standard") {
        m_directory.addTenant(slug, name, edition);
    }
    bool addUser(const QString& tenantSlug, const Json& user, const QString& password) {
        return m_directory.addUser(tenantSlug, user, password);
    }
    QString issueToken(const QString& tenantSlug, const QString& username) {
        return m_directory.issueToken(tenantSlug, username);
    }
    void revokeToken(const QString& token) { m_directory.revokeToken(token); }
    bool keepTokensIn(const QString& path) { return m_directory.keepTokensIn(path); }
    QString tokenFor(const QString& tenantSlug, const QString& username) const {
        return m_directory.tokenFor(tenantSlug, username);
    }
    std::optional<FakeSession> sessionOf(const QString& token) const {
        return m_directory.sessionOf(token);
    }
    std::optional<FakeSession> sessionOf(const RecordedRequest& request) const {
        return m_directory.sessionOf(request);
    }

signals:
    // A complete request arrived; emitted before its handler runs.
    void requestReceived(const torvane::testing::RecordedRequest& request);
    // The handler chose an answer (status 0: none, the connection closes or stalls).
    void requestAnswered(const torvane::testing::RecordedRequest& request, int status);
    // A streamed reply was chosen; its head goes out after the reply's delay.
    void streamStarted(std::shared_ptr<torvane::testing::FakeStream> stream);

private:
    struct TlsIdentity {
        QSslCertificate certificate;
        QSslKey key;
    };

    bool startListening();
    void acceptPending();
    void setReadingPaused(bool paused);
    FakeResponse dispatch(RecordedRequest request);
    QString routePathOf(const QString& path) const;
    bool waitUntil(const std::function<bool()>& condition, int timeoutMs);

    QTcpServer* m_server = nullptr;
    QHostAddress m_address = QHostAddress::LocalHost;
    quint16 m_port = 0;
    std::optional<TlsIdentity> m_tls;
    QString m_urlHost;
    QString m_basePath = QStringLiteral("/torvane");
    QString m_error;

    FakeRouter m_router;
    FakeTenantDirectory m_directory;
    int m_defaultDelayMs = 0;
    bool m_readingPaused = false;

    int m_nextConnectionId = 1;
    std::map<int, FakeConnection*> m_connections;
    QList<RecordedRequest> m_requests;
    std::shared_ptr<FakeStream> m_lastStream;
};

} // namespace torvane::testing
