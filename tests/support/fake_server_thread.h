#pragma once

#include "support/fake_chat_api.h"
#include "support/fake_tenant_server.h"

#include <QSemaphore>
#include <QString>
#include <QThread>

#include <functional>

namespace torvane::testing {

// The fake tenant server and its chat API, with their demo data, on a thread of their own: what
// the server does then costs the client's thread nothing (benchmarks, and tests that time the
// client's steps). `setup` runs on that thread before the server answers anything.
class FakeServerThread : public QThread {
public:
    using Work = std::function<void(FakeTenantServer&, FakeChatApi&)>;

    explicit FakeServerThread(Work setup = {});
    // Stops the server and its thread.
    ~FakeServerThread() override;

    // Starts the thread and waits until the server listens; false when it could not.
    bool startServer();
    // What the client is given as its server address, and a token of "admin" of "star-mfg".
    QString serverUrl() const { return url_; }
    QString token() const { return token_; }

    // Runs `work` on the server's thread and waits for it (to read or change its state).
    void onServer(const Work& work);

protected:
    void run() override;

private:
    Work setup_;
    QSemaphore ready_;
    FakeTenantServer* server_ = nullptr;
    FakeChatApi* chat_ = nullptr;
    QString url_;
    QString token_;
};

} // namespace torvane::testing
