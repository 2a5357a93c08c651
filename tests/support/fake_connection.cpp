#include "support/fake_connection.h"

#include <QTcpSocket>
#include <QTimer>
#include <QUrl>

namespace torvane::testing {
namespace {

// Statuses whose replies never carry a body, so no length is announced either.
bool bodiless(int status) {
    return (status >= 100 && status < 200) || status == 204 || status == 304;
}

QHostAddress plainAddress(const QHostAddress& address) {
    // A dual-stack listener reports IPv4 clients as ::ffff:a.b.c.d; tests compare plain IPv4.
    bool isV4 = false;
    const quint32 v4 = address.toIPv4Address(&isV4);
    return isV4 ? QHostAddress(v4) : address;
}

RecordedRequest record(const ParsedRequest& parsed, int connectionId,
                       const QHostAddress& localAddress) {
    RecordedRequest request;
    request.method = parsed.method;
    request.rawTarget = parsed.target;
    request.httpVersion = parsed.version;
    request.headers = parsed.headers;
    request.body = parsed.body;
    request.connectionId = connectionId;
    request.localAddress = plainAddress(localAddress);
    request.receivedAt = std::chrono::steady_clock::now();

    QByteArray target = parsed.target;
    if (target.startsWith("http://") || target.startsWith("https://")) {
        // Absolute form (as sent to proxies): keep only path and query.
        const QUrl url = QUrl::fromEncoded(target);
        target = url.path(QUrl::FullyEncoded).toUtf8();
        if (url.hasQuery())
            target += '?' + url.query(QUrl::FullyEncoded).toUtf8();
    }
    const qsizetype mark = target.indexOf('?');
    const QByteArray encodedPath = mark < 0 ? target : target.left(mark);
    request.path = QUrl::fromPercentEncoding(encodedPath);
    if (mark >= 0)
        request.query = QUrlQuery(QString::fromUtf8(target.mid(mark + 1)));
    return request;
}

} // namespace

FakeConnection::FakeConnection(QTcpSocket* socket, int id, Dispatcher dispatcher, QObject* parent)
    : QObject(parent)
    , m_socket(socket)
    , m_id(id)
    , m_dispatcher(std::move(dispatcher)) {
    socket->setParent(this);
    connect(socket, &QIODevice::readyRead, this, &FakeConnection::readIncoming);
    connect(socket, &QAbstractSocket::disconnected, this, &FakeConnection::onDisconnected);
    // Bytes may have arrived before the signal was connected (TLS handshakes read ahead).
    QTimer::singleShot(0, this, &FakeConnection::readIncoming);
}

FakeConnection::~FakeConnection() = default;

void FakeConnection::abort() {
    m_closing = true;
    if (m_socket)
        m_socket->abort();
    onDisconnected();
}

void FakeConnection::setReadingPaused(bool paused) {
    m_readingPaused = paused;
    if (!m_socket)
        return;
    // A full read buffer makes the socket stop reading from the system: with room for one byte,
    // the rest of what the client sends stays in the kernel's buffers.
    m_socket->setReadBufferSize(paused ? 1 : 0);
    if (!paused)
        QTimer::singleShot(0, this, &FakeConnection::readIncoming);
}

bool FakeConnection::usable() const {
    return m_socket && !m_closing && m_socket->state() == QAbstractSocket::ConnectedState;
}

void FakeConnection::readIncoming() {
    if (!m_socket || !m_socket->isOpen() || m_readingPaused)
        return;
    m_parser.append(m_socket->readAll());
    serveBuffered();
}

void FakeConnection::serveBuffered() {
    while (usable() && !m_busy) {
        ParsedRequest parsed;
        switch (m_parser.next(&parsed)) {
        case FakeHttpParser::Status::NeedMore:
            if (m_parser.takeContinueRequest())
                m_socket->write("HTTP/1.1 100 Continue\r\n\r\n");
            return;
        case FakeHttpParser::Status::Malformed: {
            qWarning("fake tenant server: malformed request on connection %d: %s", m_id,
                     m_parser.error().constData());
            FakeResponse refusal = FakeResponse::json(400, {{"error", "bad request"}});
            writeHead(refusal, false, false);
            m_socket->write(refusal.body);
            closeGracefully();
            return;
        }
        case FakeHttpParser::Status::Complete:
            answer(parsed);
            break;
        }
    }
}

void FakeConnection::answer(const ParsedRequest& parsed) {
    m_busy = true;
    const FakeResponse response = m_dispatcher(record(parsed, m_id, m_socket->localAddress()));
    // The dispatcher runs test code, which may have closed the server and with it this socket.
    if (!usable())
        return;
    const bool keepAlive = parsed.keepAlive &&
                           response.header("Connection").compare("close", Qt::CaseInsensitive) != 0;
    const int delay = response.delayMs.value_or(0);
    if (delay > 0) {
        QTimer::singleShot(delay, this, [this, response, keepAlive] { send(response, keepAlive); });
        return;
    }
    send(response, keepAlive);
}

void FakeConnection::send(const FakeResponse& response, bool keepAlive) {
    if (!usable())
        return;

    if (response.closeWithoutReply) {
        closeGracefully();
        return;
    }
    if (response.stall)
        return; // busy for good: nothing more is read or answered on this connection

    if (response.stream) {
        // Streams end by closing the connection, so the head says so up front.
        m_stream = response.stream;
        writeHead(response, false, true);
        m_closing = true;
        m_stream->start(m_socket, m_id);
        return;
    }

    if (response.cutAfterBytes) {
        writeHead(response, false, false);
        m_socket->write(response.body.left(qMax<qsizetype>(0, *response.cutAfterBytes)));
        closeGracefully();
        return;
    }

    writeHead(response, keepAlive, false);
    m_socket->write(response.body);
    if (!keepAlive) {
        closeGracefully();
        return;
    }
    m_busy = false;
    // A pipelined request may already be waiting.
    QTimer::singleShot(0, this, &FakeConnection::serveBuffered);
}

void FakeConnection::writeHead(const FakeResponse& response, bool keepAlive, bool streamed) {
    QByteArray head = "HTTP/1.1 " + QByteArray::number(response.status) + ' ' +
                      reasonPhrase(response.status) + "\r\n";
    for (const auto& [name, value] : response.headers)
        head += name + ": " + value + "\r\n";
    if (streamed) {
        if (!response.hasHeader("Transfer-Encoding"))
            head += "Transfer-Encoding: chunked\r\n";
    } else if (!response.hasHeader("Content-Length") && !bodiless(response.status)) {
        head += "Content-Length: " + QByteArray::number(response.body.size()) + "\r\n";
    }
    if (!response.hasHeader("Connection"))
        head += keepAlive ? "Connection: keep-alive\r\n" : "Connection: close\r\n";
    head += "\r\n";
    m_socket->write(head);
}

void FakeConnection::closeGracefully() {
    m_closing = true;
    // disconnectFromHost() writes out what is buffered before it closes.
    if (m_socket)
        m_socket->disconnectFromHost();
}

void FakeConnection::onDisconnected() {
    m_closing = true;
    if (m_closedSignalled)
        return;
    m_closedSignalled = true;
    emit closed(m_id);
}

} // namespace torvane::testing
