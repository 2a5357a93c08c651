/*
 * Runs a scriptable HTTP server for tests. startListening creates a plain or TLS listener from the
 * stored address, port and identity, and acceptPending wraps each accepted socket in a
 * FakeConnection that passes every complete request to dispatch. dispatch logs the request, picks
 * a handler through the router, fills in delay and stream defaults and returns the response for
 * the connection to send. close drops the listener and all connections, and listen, listenTls and
 * reopen all start from it. The request log feeds requestsTo and the wait helpers, which run a
 * local event loop that requestReceived wakes.
 */
#include "support/fake_tenant_server.h"

#include "support/fake_connection.h"
#include "support/test_certificate.h"

#include <QEventLoop>
#include <QSslConfiguration>
#include <QSslServer>
#include <QSslSocket>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

namespace torvane::testing {

FakeTenantServer::FakeTenantServer(QObject* parent)
    : QObject(parent) {
    // The handlers capture this and call m_directory when a request arrives, so they answer from
    // the tenants and tokens the directory holds at that moment, not at registration.
    on("POST", "/api/auth/login",
       [this](const RecordedRequest& request) { return m_directory.login(request); });
    on("GET", "/api/auth/me",
       [this](const RecordedRequest& request) { return m_directory.me(request); });
}

FakeTenantServer::~FakeTenantServer() {
    close();
}

bool FakeTenantServer::listen(const QHostAddress& address, quint16 port) {
    // Closing first means a second listen drops the earlier listener and its connections, and
    // resetting m_tls makes a later reopen() start plain HTTP.
    close();
    m_tls.reset();
    m_address = address;
    m_port = port;
    return startListening();
}

bool FakeTenantServer::listenTls(const QSslCertificate& certificate, const QSslKey& key,
                                 const QHostAddress& address, quint16 port) {
    close();
    m_tls = TlsIdentity{certificate, key};
    m_address = address;
    m_port = port;
    return startListening();
}

bool FakeTenantServer::listenTls(const TestCertificate& certificate, const QHostAddress& address,
                                 quint16 port) {
    // The URL host is set before listening, so it stays set even when listening fails.
    setUrlHost(certificate.hostName());
    return listenTls(certificate.certificate(), certificate.key(), address, port);
}

// m_port still holds the port startListening read back, so a server first started on port 0 (say
// it got 51234) comes back on 51234 rather than on a new random port.
bool FakeTenantServer::reopen() {
    close();
    return startListening();
}

bool FakeTenantServer::startListening() {
    if (m_tls) {
        auto* server = new QSslServer(this);
        QSslConfiguration configuration = QSslConfiguration::defaultConfiguration();
        configuration.setLocalCertificate(m_tls->certificate);
        configuration.setPrivateKey(m_tls->key);
        // Clients are not asked for certificates, and ALPN offers only HTTP/1.1 because the
        // connections speak nothing else.
        configuration.setPeerVerifyMode(QSslSocket::VerifyNone);
        configuration.setAllowedNextProtocols({QByteArray(QSslConfiguration::NextProtocolHttp1_1)});
        server->setSslConfiguration(configuration);
        m_server = server;
    } else {
        m_server = new QTcpServer(this);
    }
    // Connections come in through the pending queue (for TLS once the handshake is done).
    connect(m_server, &QTcpServer::pendingConnectionAvailable, this,
            &FakeTenantServer::acceptPending);
    // On failure the listener is deleted and m_server stays null, so isListening() is false and
    // errorString() gives the reason.
    if (!m_server->listen(m_address, m_port)) {
        m_error = m_server->errorString();
        delete m_server;
        m_server = nullptr;
        return false;
    }
    // Reads back the real port, so after listening on port 0 baseUrl() and reopen() use the port
    // the system chose.
    m_port = m_server->serverPort();
    m_error.clear();
    return true;
}

void FakeTenantServer::close() {
    if (m_server) {
        m_server->close();
        delete m_server;
        m_server = nullptr;
    }
    // Copy first: each abort removes its connection from the map.
    const std::map<int, FakeConnection*> open = m_connections;
    for (const auto& [id, connection] : open)
        connection->abort();
    m_connections.clear();
}

bool FakeTenantServer::isListening() const {
    return m_server && m_server->isListening();
}

QString FakeTenantServer::baseUrl() const {
    QString host = m_urlHost;
    if (host.isEmpty()) {
        const bool any = m_address == QHostAddress::Any || m_address == QHostAddress::AnyIPv4 ||
                         m_address == QHostAddress::AnyIPv6;
        host = any ? QStringLiteral("127.0.0.1") : m_address.toString();
        if (m_address.protocol() == QAbstractSocket::IPv6Protocol && !any)
            host = '[' + host + ']';
    }
    return QStringLiteral("%1://%2:%3").arg(m_tls ? "https" : "http", host).arg(m_port);
}

QString FakeTenantServer::serverUrl() const {
    return baseUrl() + m_basePath;
}

void FakeTenantServer::acceptPending() {
    // Drains every pending connection in one call; ids start at 1, which is why
    // connectionsAccepted() is m_nextConnectionId - 1.
    while (m_server && m_server->hasPendingConnections()) {
        QTcpSocket* socket = m_server->nextPendingConnection();
        const int id = m_nextConnectionId++;
        auto* connection = new FakeConnection(
            socket, id, [this](RecordedRequest request) { return dispatch(std::move(request)); },
            this);
        m_connections[id] = connection;
        // A connection accepted while reading is paused starts paused too, so pauseReading()
        // covers connections that arrive later.
        if (m_readingPaused)
            connection->setReadingPaused(true);
        connect(connection, &FakeConnection::closed, this, [this](int closedId) {
            // A missing id means close() already cleared the map, so there is nothing left to
            // delete.
            const auto it = m_connections.find(closedId);
            if (it == m_connections.end())
                return;
            // Later, never now: the connection may be inside its own call stack.
            it->second->deleteLater();
            m_connections.erase(it);
        });
    }
}

void FakeTenantServer::setReadingPaused(bool paused) {
    m_readingPaused = paused;
    for (const auto& [id, connection] : m_connections)
        connection->setReadingPaused(paused);
}

QString FakeTenantServer::routePathOf(const QString& path) const {
    // With base path "/torvane": "/torvane/api/x" gives "/api/x", "/torvane" gives "/",
    // "/torvaneX/api" stays unchanged because what remains does not start with '/', and "/api/x"
    // also stays unchanged.
    if (m_basePath.isEmpty() || !path.startsWith(m_basePath))
        return path;
    const QString rest = path.mid(m_basePath.size());
    if (rest.isEmpty())
        return QStringLiteral("/");
    return rest.startsWith('/') ? rest : path;
}

FakeResponse FakeTenantServer::dispatch(RecordedRequest request) {
    request.routePath = routePathOf(request.path);
    // The request is logged and announced before its handler runs, so waiters see it even when the
    // route is unknown and answers 404.
    m_requests.append(request);
    emit requestReceived(request);

    const FakeHandler handler = m_router.find(request.method, request.routePath);
    FakeResponse response =
        handler ? handler(request) : FakeResponse::json(404, Json{{"error", "not found"}});

    // A response with no delay of its own takes the server-wide default from setDefaultDelay.
    if (!response.delayMs)
        response.delayMs = m_defaultDelayMs;
    if (response.stream) {
        // A handler may hand out one prepared response many times; each reply needs its own.
        if (!response.stream->claim()) {
            response.stream = response.stream->freshCopy();
            response.stream->claim();
        }
        m_lastStream = response.stream;
        emit streamStarted(response.stream);
    }
    // Status 0 tells listeners that no reply goes out, because the connection closes or stalls.
    emit requestAnswered(request,
                         response.closeWithoutReply || response.stall ? 0 : response.status);
    return response;
}

void FakeTenantServer::on(const QByteArray& method, const QString& path, FakeHandler handler) {
    m_router.on(method, path, std::move(handler));
}

void FakeTenantServer::onPrefix(const QByteArray& method, const QString& prefix,
                                FakeHandler handler) {
    m_router.onPrefix(method, prefix, std::move(handler));
}

void FakeTenantServer::reply(const QByteArray& method, const QString& path, int status,
                             const Json& body) {
    // The response is built once and captured by value, so every matching request gets a copy of
    // the same reply.
    const FakeResponse response = FakeResponse::json(status, body);
    on(method, path, [response](const RecordedRequest&) { return response; });
}

void FakeTenantServer::replyText(const QByteArray& method, const QString& path, int status,
                                 const QByteArray& body, const QByteArray& contentType) {
    const FakeResponse response = FakeResponse::text(status, body, contentType);
    on(method, path, [response](const RecordedRequest&) { return response; });
}

void FakeTenantServer::removeRoute(const QByteArray& method, const QString& path) {
    m_router.remove(method, path);
}

QList<RecordedRequest> FakeTenantServer::requestsTo(const QByteArray& method,
                                                    const QString& path) const {
    QList<RecordedRequest> matching;
    for (const RecordedRequest& request : m_requests) {
        // Matching either path lets a test ask with or without the base path in front.
        if (request.method == method && (request.routePath == path || request.path == path))
            matching.append(request);
    }
    return matching;
}

bool FakeTenantServer::waitForRequests(int count, int timeoutMs) {
    return waitUntil([this, count] { return m_requests.size() >= count; }, timeoutMs);
}

bool FakeTenantServer::waitForRequestsTo(const QByteArray& method, const QString& path, int count,
                                         int timeoutMs) {
    // Capturing by reference is enough because method and path outlive the synchronous wait.
    return waitUntil([&] { return requestsTo(method, path).size() >= count; }, timeoutMs);
}

// Wakes on each new request rather than polling, and gives up at the deadline.
bool FakeTenantServer::waitUntil(const std::function<bool()>& condition, int timeoutMs) {
    // A condition that already holds returns at once, without starting an event loop.
    if (condition())
        return true;
    QEventLoop loop;
    QTimer deadline;
    deadline.setSingleShot(true);
    connect(&deadline, &QTimer::timeout, &loop, &QEventLoop::quit);
    connect(this, &FakeTenantServer::requestReceived, &loop, [&] {
        if (condition())
            loop.quit();
    });
    deadline.start(timeoutMs);
    loop.exec();
    // Checked once more after the loop, so the result is false only when the deadline passed with
    // the condition still unmet.
    return condition();
}

} // namespace torvane::testing
