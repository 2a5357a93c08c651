// 2,000 sequential apiGet calls against the fake tenant server, against a bare libcurl easy handle
// doing the same requests in the same run. Reports time per call, their ratio, and how many TCP
// connections each opened. The server runs on a thread of its own so that the blocking baseline
// can be served.

#include "api/api_client.h"
#include "support/fake_tenant_server.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>

#include <curl/curl.h>

#include <cstdio>

using namespace torvane;
using namespace torvane::testing;

namespace {

size_t discard(char*, size_t size, size_t count, void*) {
    return size * count;
}

int connectionsOf(FakeTenantServer* server) {
    int count = 0;
    QMetaObject::invokeMethod(
        server, [&] { count = server->connectionsAccepted(); }, Qt::BlockingQueuedConnection);
    return count;
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const int calls = argc > 1 ? std::atoi(argv[1]) : 2000;

    QThread serverThread;
    auto* server = new FakeTenantServer;
    server->moveToThread(&serverThread);
    serverThread.start();
    QString serverUrl;
    QMetaObject::invokeMethod(
        server,
        [&] {
            server->listen();
            server->reply("GET", "/api/ping", 200, Json{{"ok", true}, {"n", 42}});
            serverUrl = server->serverUrl();
        },
        Qt::BlockingQueuedConnection);

    // The client: the whole stack (DNS step, retry wrapper, common check, JSON decoding).
    auto client = ApiClient::create(serverUrl);
    client->setToken(QStringLiteral("bench-token"));
    QCoro::waitFor(client->apiGet(QStringLiteral("/ping"))); // warm-up
    const int before = connectionsOf(server);
    QElapsedTimer clock;
    clock.start();
    for (int i = 0; i < calls; ++i)
        QCoro::waitFor(client->apiGet(QStringLiteral("/ping")));
    const double clientUs = clock.nsecsElapsed() / 1000.0 / calls;
    const int clientConnections = connectionsOf(server) - before + 1;

    // The baseline: one easy handle, same URL and headers, blocking.
    const QByteArray url = (serverUrl + QStringLiteral("/api/ping")).toUtf8();
    CURL* easy = curl_easy_init();
    curl_slist* headers = nullptr;
    headers = curl_slist_append(headers, "Content-Type: application/json");
    headers = curl_slist_append(headers, "Authorization: Bearer bench-token");
    curl_easy_setopt(easy, CURLOPT_URL, url.constData());
    curl_easy_setopt(easy, CURLOPT_HTTPHEADER, headers);
    curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &discard);
    curl_easy_perform(easy); // warm-up
    const int baseBefore = connectionsOf(server);
    clock.restart();
    for (int i = 0; i < calls; ++i)
        curl_easy_perform(easy);
    const double bareUs = clock.nsecsElapsed() / 1000.0 / calls;
    const int bareConnections = connectionsOf(server) - baseBefore + 1;
    curl_slist_free_all(headers);
    curl_easy_cleanup(easy);

    std::printf("calls: %d\n", calls);
    std::printf("apiGet:     %8.1f us/call, %d TCP connection(s)\n", clientUs, clientConnections);
    std::printf("bare curl:  %8.1f us/call, %d TCP connection(s)\n", bareUs, bareConnections);
    std::printf("ratio apiGet / bare: %.2f\n", clientUs / bareUs);

    QMetaObject::invokeMethod(
        server, [&] { delete server; }, Qt::BlockingQueuedConnection);
    serverThread.quit();
    serverThread.wait();
    return 0;
}
