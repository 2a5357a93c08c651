/*
 * Runs the fake server on its own event loop. run() builds the server and chat API on the thread's
 * stack, publishes their pointers, URL and token, and then releases the semaphore that
 * startServer() waits on. onServer() hands work to that loop.
 */
#include "support/fake_server_thread.h"

namespace torvane::testing {

FakeServerThread::FakeServerThread(Work setup)
    : setup_(std::move(setup)) {}

FakeServerThread::~FakeServerThread() {
    quit();
    wait();
}

bool FakeServerThread::startServer() {
    start();
    // run() releases the semaphore on both success and listen failure, so url_ is settled before
    // it is read here.
    ready_.acquire();
    return !url_.isEmpty();
}

void FakeServerThread::onServer(const Work& work) {
    // Capturing by reference works because the blocking connection waits until the lambda has run
    // on the server thread.
    QMetaObject::invokeMethod(
        server_, [&] { work(*server_, *chat_); }, Qt::BlockingQueuedConnection);
}

void FakeServerThread::run() {
    FakeTenantServer server;
    if (!server.listen()) {
        ready_.release();
        return;
    }
    server.loadDemoData();
    FakeChatApi chat(server);
    chat.loadDemoData();
    if (setup_)
        setup_(server, chat);
    server_ = &server;
    chat_ = &chat;
    url_ = server.serverUrl();
    token_ = server.issueToken(QStringLiteral("star-mfg"), QStringLiteral("admin"));
    ready_.release();
    exec();
    server_ = nullptr;
    chat_ = nullptr;
}

} // namespace torvane::testing
