#include "platform/local_instance_endpoint.h"

#include "platform/hand_over_message.h"
#include "platform/timing.h"
#include "platform/user_runtime_folder.h"
#include "util/log_categories.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QLocalServer>
#include <QLocalSocket>
#include <QLockFile>
#include <QTimer>

#include <memory>
#include <sys/socket.h>
#include <sys/stat.h>

namespace torvane {

namespace {

// The running client took the message; the later start still wants it opened. The files open
// only after both: a start that gave up waiting (a client stopped, or too busy) has reported
// that they were not taken, and a client that reads the message later must not open them.
constexpr char kAck = 'K';
constexpr char kConfirm = 'C';
constexpr char kSocketName[] = "torvane_desktop.socket";
constexpr char kLockName[] = "torvane_desktop.lock";
static_assert(sizeof kSocketName - 1 <= kEndpointNameBytes &&
              sizeof kLockName - 1 <= kEndpointNameBytes);
// How long a start waits for another start's decision before it gives up on the endpoint.
constexpr int kLockWaitMs = 15000;
constexpr int kConnectTimeoutMs = 2000;
// What Qt buffers of a peer's bytes before the reader has seen them.
constexpr qint64 kPeerBufferBytes = 64 * 1024;

int remainingMs(const QDeadlineTimer& deadline) {
    return static_cast<int>(qMax<qint64>(0, deadline.remainingTime()));
}

// Writes one message and waits for the running client to say that it took it.
bool sendOne(QLocalSocket& socket, const QByteArray& message, const QDeadlineTimer& deadline) {
    if (socket.write(message) != message.size())
        return false;
    while (socket.bytesToWrite() > 0)
        if (!socket.waitForBytesWritten(remainingMs(deadline)))
            return false;
    while (socket.bytesAvailable() < 1)
        if (!socket.waitForReadyRead(remainingMs(deadline)))
            return false;
    char ack = 0;
    if (!socket.getChar(&ack) || ack != kAck || !socket.putChar(kConfirm))
        return false;
    while (socket.bytesToWrite() > 0)
        if (!socket.waitForBytesWritten(remainingMs(deadline)))
            return false;
    return true;
}

} // namespace

LocalInstanceEndpoint::LocalInstanceEndpoint(QString folder, uid_t owner, QObject* parent)
    : InstanceEndpoint(parent)
    , folder_(std::move(folder))
    , owner_(owner) {}

LocalInstanceEndpoint::~LocalInstanceEndpoint() = default;

QString LocalInstanceEndpoint::socketPath() const {
    return folder_ + QLatin1Char('/') + QLatin1String(kSocketName);
}

QString LocalInstanceEndpoint::lockPath() const {
    return folder_ + QLatin1Char('/') + QLatin1String(kLockName);
}

qint64 LocalInstanceEndpoint::peerUid(qintptr socketDescriptor) {
    const int fd = static_cast<int>(socketDescriptor);
#ifdef SO_PEERCRED
    struct ucred credentials = {};
    socklen_t size = sizeof credentials;
    if (fd < 0 || ::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &credentials, &size) != 0)
        return -1;
    return credentials.uid;
#else
    uid_t uid = 0;
    gid_t gid = 0;
    if (fd < 0 || ::getpeereid(fd, &uid, &gid) != 0)
        return -1;
    return uid;
#endif
}

InstanceEndpoint::Claim LocalInstanceEndpoint::claim(const QStringList& paths) {
    // Two starts at once: the second decides only after the first listens.
    QLockFile lock(lockPath());
    if (!lock.tryLock(kLockWaitMs)) {
        qCWarning(lcHost) << "the client's endpoint stays locked; this client runs on its own";
        return Claim::Alone;
    }
    QLocalSocket socket;
    switch (reachRunning(socket)) {
    case Reach::Running:
        lock.unlock();
        return handOver(socket, paths);
    case Reach::Unanswered:
        return Claim::NoAnswer;
    case Reach::Missing:
        break;
    }
    return listen() ? Claim::First : Claim::Alone;
}

LocalInstanceEndpoint::Reach LocalInstanceEndpoint::reachRunning(QLocalSocket& socket) {
    struct stat info = {};
    const QByteArray name = QFile::encodeName(socketPath());
    if (::lstat(name.constData(), &info) != 0)
        return Reach::Missing;
    // Only the user's own socket is connected to; anything else in the user's private folder is
    // replaced.
    if (!S_ISSOCK(info.st_mode) || info.st_uid != owner_)
        return Reach::Missing;
    socket.connectToServer(socketPath());
    if (!socket.waitForConnected(kConnectTimeoutMs)) {
        const QLocalSocket::LocalSocketError error = socket.error();
        // Nobody listens: the client that made it has gone.
        if (error == QLocalSocket::ConnectionRefusedError ||
            error == QLocalSocket::ServerNotFoundError)
            return Reach::Missing;
        qCWarning(lcHost) << "the running client cannot be reached:" << socket.errorString();
        return Reach::Unanswered;
    }
    if (peerUid(socket.socketDescriptor()) != static_cast<qint64>(owner_)) {
        socket.abort();
        return Reach::Missing;
    }
    return Reach::Running;
}

InstanceEndpoint::Claim LocalInstanceEndpoint::handOver(QLocalSocket& first,
                                                        const QStringList& paths) {
    const QDeadlineTimer deadline(Timing::scaledMs(kHandOverTimeout));
    const QList<QByteArray> messages = hand_over::encode(paths);
    for (qsizetype i = 0; i < messages.size(); ++i) {
        // One message per connection, so the running client bounds each peer alike.
        std::unique_ptr<QLocalSocket> next;
        QLocalSocket* socket = &first;
        if (i > 0) {
            next = std::make_unique<QLocalSocket>();
            socket = next.get();
            socket->connectToServer(socketPath());
            if (!socket->waitForConnected(remainingMs(deadline)) ||
                peerUid(socket->socketDescriptor()) != static_cast<qint64>(owner_))
                return Claim::NoAnswer;
        }
        if (!sendOne(*socket, messages[i], deadline)) {
            qCWarning(lcHost) << "the running client did not take the files:"
                              << socket->errorString();
            return Claim::NoAnswer;
        }
    }
    return Claim::HandedOver;
}

bool LocalInstanceEndpoint::listen() {
    // A socket left by a client that crashed (or anything else in the user's folder) is
    // replaced.
    QLocalServer::removeServer(socketPath());
    auto server = std::make_unique<QLocalServer>(this);
    server->setSocketOptions(QLocalServer::UserAccessOption);
    server->setMaxPendingConnections(kMaxPeers);
    if (!server->listen(socketPath())) {
        qCWarning(lcHost) << "the client's endpoint cannot listen:" << server->errorString();
        return false;
    }
    server_ = server.release();
    connect(server_, &QLocalServer::newConnection, this, &LocalInstanceEndpoint::acceptPeers);
    return true;
}

void LocalInstanceEndpoint::acceptPeers() {
    while (QLocalSocket* peer = server_->nextPendingConnection()) {
        connect(peer, &QLocalSocket::disconnected, peer, &QObject::deleteLater);
        if (peers_ >= kMaxPeers ||
            peerUid(peer->socketDescriptor()) != static_cast<qint64>(owner_)) {
            qCWarning(lcHost) << "turned away a peer of the client's endpoint";
            peer->abort();
            peer->deleteLater();
            continue;
        }
        ++peers_;
        connect(peer, &QObject::destroyed, this, [this] { --peers_; });
        readPeer(peer);
    }
}

void LocalInstanceEndpoint::readPeer(QLocalSocket* peer) {
    peer->setReadBufferSize(kPeerBufferBytes);
    struct Exchange {
        hand_over::Reader reader;
        bool confirmed = false;
    };
    auto exchange = std::make_shared<Exchange>();
    QTimer::singleShot(kPeerReadTimeoutMs, peer, [peer] { peer->abort(); });
    const auto read = [this, peer, exchange] {
        hand_over::Reader& reader = exchange->reader;
        if (exchange->confirmed)
            return;
        if (reader.state() == hand_over::Reader::State::Complete) {
            // Taken; opened only once the later start says that it still waits.
            if (peer->readAll() != QByteArray(1, kConfirm)) {
                peer->abort();
                return;
            }
            exchange->confirmed = true;
            peer->disconnectFromServer();
            qCDebug(lcHost) << "a later start handed over" << reader.paths().size() << "files";
            emit pathsHandedOver(reader.paths());
            return;
        }
        if (reader.state() != hand_over::Reader::State::NeedMore)
            return;
        const hand_over::Reader::State state = reader.feed(peer->readAll());
        if (state == hand_over::Reader::State::Invalid) {
            qCWarning(lcHost) << "turned away a malformed hand-over";
            peer->abort();
            return;
        }
        if (state == hand_over::Reader::State::Complete)
            peer->putChar(kAck);
    };
    connect(peer, &QLocalSocket::readyRead, this, read);
    // The later start stopped waiting (this client was stopped, or too busy to answer) and has
    // said that the files were not taken.
    connect(peer, &QLocalSocket::disconnected, this, [exchange] {
        if (exchange->reader.state() == hand_over::Reader::State::Complete && !exchange->confirmed)
            qCDebug(lcHost) << "a later start gave up waiting; its files stay closed";
    });
    // Bytes may have come before the connection was taken.
    if (peer->bytesAvailable() > 0)
        read();
}

} // namespace torvane
