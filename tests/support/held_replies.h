#pragma once

#include "support/fake_tenant_server.h"

#include <QList>
#include <QPair>
#include <QPointer>

#include <functional>
#include <memory>

namespace torvane::testing {

// Holds back the answers of chosen requests until the test releases them, so that a test can
// order what happens while they are pending. A held request gets the head of its answer at once
// and its body (as one chunk of a held-open stream) on release; the client sees the reply
// complete only then. The routes go when the object does (the server's own answers do not
// come back: register them again when needed).
class HeldReplies {
public:
    using Pick = std::function<bool(const RecordedRequest&)>;

    explicit HeldReplies(FakeTenantServer& server)
        : server_(&server) {}
    ~HeldReplies();
    HeldReplies(const HeldReplies&) = delete;
    HeldReplies& operator=(const HeldReplies&) = delete;

    // Requests of `method` to `path` that `pick` chooses (every one when unset) are answered
    // with `answer` once released; the others get it at once.
    void hold(const QByteArray& method, const QString& path, const FakeHandler& answer,
              const Pick& pick = {});

    // Answers waiting for release (their requests have arrived).
    int pending() const { return static_cast<int>(waiting_.size()); }
    // Sends every waiting answer, in the order the requests arrived.
    void releaseAll();

private:
    struct Waiting {
        std::shared_ptr<FakeStream> stream;
        QByteArray body;
    };

    QPointer<FakeTenantServer> server_;
    QList<QPair<QByteArray, QString>> routes_;
    QList<Waiting> waiting_;
};

} // namespace torvane::testing
