#pragma once

#include "platform/instance_endpoint.h"

#include <QPointer>

#include <chrono>

#include <sys/types.h>

class QLocalServer;
class QLocalSocket;

namespace torvane {

// The endpoint as a local socket in a folder private to the user (user_runtime_folder.h). A
// lock file around the listen-or-connect decision makes two starts at once end with one
// client. Files handed over open only when the later start still waits for the answer, so that
// what it reports is what happens; a socket that nobody listens on any more (a client that crashed)
// is taken over. The socket file and the process behind it must belong to `owner`: another user's
// endpoint is never used, and a peer of another user is never read.
class LocalInstanceEndpoint final : public InstanceEndpoint {
    Q_OBJECT
public:
    LocalInstanceEndpoint(QString folder, uid_t owner, QObject* parent = nullptr);
    ~LocalInstanceEndpoint() override;

    Claim claim(const QStringList& paths) override;

    QString socketPath() const;
    QString lockPath() const;

    // How long a later start waits for the running client to take its files (scaled with
    // Timing); the running client may still be starting.
    static constexpr std::chrono::milliseconds kHandOverTimeout{10000};
    // How long the running client gives a peer to send its message.
    static constexpr int kPeerReadTimeoutMs = 2000;
    // Peers read at once; more are turned away.
    static constexpr int kMaxPeers = 16;

    // Who is behind a connected local socket; -1 when the system does not say.
    static qint64 peerUid(qintptr socketDescriptor);

private:
    enum class Reach { Running, Missing, Unanswered };
    Reach reachRunning(QLocalSocket& socket);
    Claim handOver(QLocalSocket& socket, const QStringList& paths);
    bool listen();
    void acceptPeers();
    void readPeer(QLocalSocket* peer);

    QString folder_;
    uid_t owner_;
    QLocalServer* server_ = nullptr;
    int peers_ = 0;
};

} // namespace torvane
