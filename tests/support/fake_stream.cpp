/*
 * Turns a script of chunks, plus later test calls, into a queue of steps. pump() writes these
 * steps as HTTP chunked coding once start() hands over the socket. A single-shot timer holds the
 * head of the queue for its delay; when the timer fires, the delay is zeroed and pumping resumes.
 * Finish, cut and socket loss all end in markClosed, which emits closed() at most once and only
 * for a started stream.
 */
#include "support/fake_stream.h"

#include <QTcpSocket>

namespace torvane::testing {

QByteArray sseFrame(const QByteArray& data, const QByteArray& event) {
    QByteArray frame;
    if (!event.isEmpty())
        frame += "event: " + event + '\n';
    // Empty pieces are kept, so "a\n\nb" yields three data lines, the middle one empty.
    for (const QByteArray& line : data.split('\n'))
        frame += "data: " + line + '\n';
    frame += '\n';
    return frame;
}

FakeStream::FakeStream(QList<FakeChunk> chunks, End end)
    : m_script(std::move(chunks))
    , m_end(end) {
    // m_script stays untouched so freshCopy() can replay it; m_steps is consumed as it goes out.
    for (const FakeChunk& chunk : m_script)
        m_steps.append({Step::Kind::Data, chunk.delayMs, chunk.bytes});
    // HoldOpen queues no end step, so the stream waits for push(), finish(), cut() or the client
    // leaving.
    if (m_end == End::Finish)
        m_steps.append({Step::Kind::Finish, 0, {}});
    else if (m_end == End::Cut)
        m_steps.append({Step::Kind::Cut, 0, {}});

    m_delay.setSingleShot(true);
    connect(&m_delay, &QTimer::timeout, this, [this] {
        // Zeroing the delay marks it as served, so the next pump() sends this step instead of
        // starting the timer again.
        if (!m_steps.isEmpty())
            m_steps.front().delayMs = 0;
        pump();
    });
}

FakeStream::~FakeStream() = default;

void FakeStream::push(const QByteArray& bytes, int delayMs) {
    if (m_ended)
        return;
    m_steps.append({Step::Kind::Data, delayMs, bytes});
    pump();
}

void FakeStream::finish() {
    if (m_ended)
        return;
    m_steps.append({Step::Kind::Finish, 0, {}});
    pump();
}

void FakeStream::cut() {
    if (m_ended)
        return;
    // Once started, pump() has already sent every step without a delay, so clearing here drops
    // only chunks still waiting for theirs.
    m_steps.clear();
    m_delay.stop();
    if (m_started) {
        endConnection();
    } else {
        // Not started yet: the reply will go out with its head and then be cut at once.
        m_steps.append({Step::Kind::Cut, 0, {}});
    }
}

bool FakeStream::isOpen() const {
    return m_started && !m_ended && m_socket &&
           m_socket->state() == QAbstractSocket::ConnectedState;
}

int FakeStream::chunksPending() const {
    int pending = 0;
    for (const Step& step : m_steps)
        pending += step.kind == Step::Kind::Data ? 1 : 0;
    return pending;
}

bool FakeStream::claim() {
    if (m_claimed)
        return false;
    m_claimed = true;
    return true;
}

std::shared_ptr<FakeStream> FakeStream::freshCopy() const {
    return std::make_shared<FakeStream>(m_script, m_end);
}

void FakeStream::start(QTcpSocket* socket, int connectionId) {
    m_socket = socket;
    m_connectionId = connectionId;
    m_started = true;
    connect(socket, &QAbstractSocket::disconnected, this, &FakeStream::markClosed);
    connect(socket, &QObject::destroyed, this, &FakeStream::markClosed);
    pump();
}

void FakeStream::pump() {
    // While the timer runs, pushes only queue up; the timer callback resumes them in order.
    if (!m_started || m_ended || m_delay.isActive())
        return;
    while (!m_steps.isEmpty() && !m_ended) {
        if (!m_socket) {
            // The QPointer goes null when the socket is destroyed, which counts as the client
            // leaving.
            markClosed();
            return;
        }
        if (m_steps.front().delayMs > 0) {
            m_delay.start(m_steps.front().delayMs);
            return;
        }
        const Step step = m_steps.takeFirst();
        switch (step.kind) {
        case Step::Kind::Data:
            // An empty chunk would read as the end of the body; there is nothing to send anyway.
            if (!step.bytes.isEmpty()) {
                // The chunk size is written in hex: 26 bytes go out as "1a\r\n", then the bytes,
                // then "\r\n".
                m_socket->write(QByteArray::number(step.bytes.size(), 16) + "\r\n" + step.bytes +
                                "\r\n");
            }
            // Counted even when the chunk was empty and not written, so chunksSent() counts the
            // data steps consumed.
            ++m_chunksSent;
            break;
        case Step::Kind::Finish:
            // The zero-size last chunk followed by an empty trailer ends the chunked body.
            m_socket->write("0\r\n\r\n");
            endConnection();
            break;
        case Step::Kind::Cut:
            endConnection();
            break;
        }
    }
}

void FakeStream::endConnection() {
    m_ended = true;
    m_steps.clear();
    m_delay.stop();
    // A graceful close still delivers what was written before it.
    if (m_socket)
        m_socket->disconnectFromHost();
    markClosed();
}

void FakeStream::markClosed() {
    m_ended = true;
    m_delay.stop();
    // A stream that never started emits nothing; a stream that already signalled does not signal
    // twice.
    if (m_closedSignalled || !m_started)
        return;
    m_closedSignalled = true;
    emit closed();
}

} // namespace torvane::testing
