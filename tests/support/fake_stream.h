#pragma once

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QTimer>

#include <memory>

class QTcpSocket;

namespace torvane::testing {

// One piece of a streamed reply: wait `delayMs`, then send `bytes` as one HTTP chunk.
struct FakeChunk {
    int delayMs = 0;
    QByteArray bytes;
};

// One server-sent event frame: optional "event:" line, one "data:" line per line of `data`, and
// the blank line that ends the frame.
QByteArray sseFrame(const QByteArray& data, const QByteArray& event = {});

// A streamed reply and the test's handle on it. The body goes out with chunked transfer coding
// and the connection is not kept alive: the stream ends by closing the connection, after the
// terminating chunk (finish) or without it (cut). Between those the test may push more chunks.
//
// A handle serves one reply. Get it from the FakeResponse the handler returns
// (`response.stream`), from FakeTenantServer::lastStream(), or from its streamStarted signal.
class FakeStream : public QObject {
    Q_OBJECT

public:
    // What happens after the scripted chunks went out.
    enum class End {
        Finish,   // terminating chunk, then close
        HoldOpen, // stay open until finish(), cut() or the client leaves
        Cut,      // close without the terminating chunk: the client sees a body cut short
    };

    explicit FakeStream(QList<FakeChunk> chunks = {}, End end = End::Finish);
    ~FakeStream() override;

    // Sends `bytes` as one chunk after everything queued so far and `delayMs` more. Bytes pushed
    // before the reply started wait for it. Ignored once the stream has ended.
    void push(const QByteArray& bytes, int delayMs = 0);
    // Ends the body properly once everything queued so far has gone out.
    void finish();
    // Ends the connection now without the terminating chunk. Chunks already sent reach the
    // client; chunks still waiting for their delay are dropped.
    void cut();

    // The reply's head has gone out and the connection still carries this stream.
    bool isOpen() const;
    bool isStarted() const { return m_started; }
    // Chunks sent so far and chunks still queued.
    int chunksSent() const { return m_chunksSent; }
    int chunksPending() const;
    // The connection this stream runs on (0 before it started).
    int connectionId() const { return m_connectionId; }

signals:
    // The stream stopped being open: it ended, was cut, or the connection went away.
    void closed();

private:
    friend class FakeConnection;
    friend class FakeTenantServer;

    struct Step {
        enum class Kind { Data, Finish, Cut } kind = Kind::Data;
        int delayMs = 0;
        QByteArray bytes;
    };

    // Called by the server: a handle can carry only one reply; false when it already does.
    bool claim();
    // A new handle with the same script, for a response returned to more than one request.
    std::shared_ptr<FakeStream> freshCopy() const;
    // Called by the connection once the reply's head is written.
    void start(QTcpSocket* socket, int connectionId);

    void pump();
    void endConnection();
    void markClosed();

    QList<FakeChunk> m_script;
    End m_end;
    QList<Step> m_steps;
    QPointer<QTcpSocket> m_socket;
    QTimer m_delay;
    bool m_claimed = false;
    bool m_started = false;
    bool m_ended = false;
    bool m_closedSignalled = false;
    int m_chunksSent = 0;
    int m_connectionId = 0;
};

} // namespace torvane::testing
