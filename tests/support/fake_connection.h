#pragma once

#include "support/fake_http_parser.h"
#include "support/fake_request.h"
#include "support/fake_response.h"

#include <QObject>
#include <QPointer>

#include <functional>
#include <memory>

class QTcpSocket;

namespace torvane::testing {

// One accepted client connection: reads requests in sequence, asks the dispatcher for each answer
// and writes it, faults included. Requests that arrive while an answer is pending (pipelined)
// wait in the parser's buffer, so answers never interleave.
class FakeConnection : public QObject {
    Q_OBJECT

public:
    // Records and routes one request; the answer's delay is already resolved.
    using Dispatcher = std::function<FakeResponse(RecordedRequest)>;

    FakeConnection(QTcpSocket* socket, int id, Dispatcher dispatcher, QObject* parent = nullptr);
    ~FakeConnection() override;

    int id() const { return m_id; }
    // Drops the connection at once (the server is closing).
    void abort();
    // While paused nothing more is read from the client: its bytes wait in the socket buffers,
    // which fill, so that the client's sending stalls.
    void setReadingPaused(bool paused);

signals:
    // The socket is gone; the server forgets the connection.
    void closed(int id);

private:
    void readIncoming();
    void serveBuffered();
    void answer(const ParsedRequest& parsed);
    void send(const FakeResponse& response, bool keepAlive);
    void writeHead(const FakeResponse& response, bool keepAlive, bool streamed);
    void closeGracefully();
    void onDisconnected();
    bool usable() const;

    QPointer<QTcpSocket> m_socket;
    int m_id;
    Dispatcher m_dispatcher;
    FakeHttpParser m_parser;
    bool m_busy = false;    // an answer is pending (delayed or streaming)
    bool m_closing = false; // no more requests on this connection
    bool m_closedSignalled = false;
    bool m_readingPaused = false;
    std::shared_ptr<FakeStream> m_stream;
};

} // namespace torvane::testing
