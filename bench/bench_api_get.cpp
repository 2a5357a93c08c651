// The cost of the client's HTTP stack against bare libcurl, in the same run, against the fake
// tenant server:
// - sequential: `apiGet` one call after another, against one curl easy handle doing the same
//   requests over one connection (limit: 1.3 times);
// - concurrent: 200 `apiGet` calls at once (the stack's 16 connections per host), against one
//   curl multi handle with 16 connections doing the same 200 requests (limit: 1.3 times).
// Within each round the contenders take turns in short blocks (sequential: kBlocks blocks of
// calls each; concurrent: kBlocks bursts each), the order turning from block to block, so that
// a change of the machine's load falls on both; a round's figure is each contender's mean
// over its blocks. Each printed figure is the median and range over the rounds. The server
// runs on a thread of its own so that the blocking baselines can be served.
//
// bench_api_get [sequential calls per round = 1000] [rounds = 9] [--profile-client]
// --profile-client runs only the client's sequential calls (to record with perf).

#include "api/api_client.h"
#include "bench_spread.h"
#include "support/fake_tenant_server.h"
#include "support/thread_cpu_clock.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QThread>

#include <curl/curl.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <utility>
#include <vector>

using namespace torvane;
using namespace torvane::testing;

namespace {

constexpr int kConcurrentCalls = 200;
// Turns per contender in a round.
constexpr int kBlocks = 10;
constexpr long kConnections = 16;
constexpr double kLimit = 1.3;
const char* const kExpectedField = R"("n":42)";

struct Received {
    std::string body;
};

size_t collect(char* data, size_t size, size_t count, void* out) {
    static_cast<Received*>(out)->body.append(data, size * count);
    return size * count;
}

int connectionsOf(FakeTenantServer* server) {
    int count = 0;
    QMetaObject::invokeMethod(
        server, [&] { count = server->connectionsAccepted(); }, Qt::BlockingQueuedConnection);
    return count;
}

bool isExpected(const Json& reply) {
    return reply.is_object() && reply.value("n", 0) == 42;
}

[[noreturn]] void fail(const char* what) {
    std::fprintf(stderr, "wrong result: %s\n", what);
    std::exit(1);
}

using bench::printRow;
using bench::spreadOf;

// A ratio's row: to two places, which the limit needs.
void printRatio(const std::vector<double>& ratios) {
    const bench::Spread s = spreadOf(ratios);
    std::printf("  %-22s %8.2f x  (range %.2f .. %.2f)\n", "ratio", s.median, s.low, s.high);
}

// One bare easy handle with the client's headers.
class BareEasy {
public:
    explicit BareEasy(const QByteArray& url) {
        headers_ = curl_slist_append(headers_, "Content-Type: application/json");
        headers_ = curl_slist_append(headers_, "Authorization: Bearer bench-token");
        easy_ = curl_easy_init();
        curl_easy_setopt(easy_, CURLOPT_URL, url.constData());
        curl_easy_setopt(easy_, CURLOPT_HTTPHEADER, headers_);
        curl_easy_setopt(easy_, CURLOPT_WRITEFUNCTION, &collect);
        curl_easy_setopt(easy_, CURLOPT_WRITEDATA, &received_);
    }
    ~BareEasy() {
        curl_easy_cleanup(easy_);
        curl_slist_free_all(headers_);
    }
    BareEasy(const BareEasy&) = delete;
    BareEasy& operator=(const BareEasy&) = delete;

    CURL* handle() const { return easy_; }
    void checkAndClear() {
        if (received_.body.find(kExpectedField) == std::string::npos)
            fail("bare curl reply");
        received_.body.clear();
    }

private:
    CURL* easy_ = nullptr;
    curl_slist* headers_ = nullptr;
    Received received_;
};

double clientSequentialUs(const std::shared_ptr<ApiClient>& client, int calls) {
    QElapsedTimer clock;
    clock.start();
    for (int i = 0; i < calls; ++i) {
        if (!isExpected(QCoro::waitFor(client->apiGet(QStringLiteral("/ping")))))
            fail("apiGet reply");
    }
    return double(clock.nsecsElapsed()) / 1000.0 / calls;
}

double bareSequentialUs(BareEasy& easy, int calls) {
    QElapsedTimer clock;
    clock.start();
    for (int i = 0; i < calls; ++i) {
        if (curl_easy_perform(easy.handle()) != CURLE_OK)
            fail("bare curl transfer");
        easy.checkAndClear();
    }
    return double(clock.nsecsElapsed()) / 1000.0 / calls;
}

QCoro::Task<void> oneCall(std::shared_ptr<ApiClient> client, int* left, int* wrong,
                          QEventLoop* loop) {
    const Json reply = co_await client->apiGet(QStringLiteral("/ping"));
    if (!isExpected(reply))
        ++*wrong;
    if (--*left == 0)
        loop->quit();
}

double clientConcurrentUs(const std::shared_ptr<ApiClient>& client) {
    QElapsedTimer clock;
    clock.start();
    QEventLoop loop;
    int left = kConcurrentCalls;
    int wrong = 0;
    std::vector<QCoro::Task<void>> calls;
    calls.reserve(kConcurrentCalls);
    for (int i = 0; i < kConcurrentCalls; ++i)
        calls.push_back(oneCall(client, &left, &wrong, &loop));
    if (left > 0)
        loop.exec();
    if (wrong > 0)
        fail("concurrent apiGet reply");
    return double(clock.nsecsElapsed()) / 1000.0 / kConcurrentCalls;
}

double bareConcurrentUs(CURLM* multi, std::vector<std::unique_ptr<BareEasy>>& handles) {
    QElapsedTimer clock;
    clock.start();
    for (auto& easy : handles)
        curl_multi_add_handle(multi, easy->handle());
    int running = 1;
    while (running > 0) {
        curl_multi_perform(multi, &running);
        if (running > 0)
            curl_multi_poll(multi, nullptr, 0, 100, nullptr);
    }
    int left = 0;
    while (CURLMsg* msg = curl_multi_info_read(multi, &left)) {
        if (msg->msg == CURLMSG_DONE && msg->data.result != CURLE_OK)
            fail("bare multi transfer");
    }
    for (auto& easy : handles) {
        curl_multi_remove_handle(multi, easy->handle());
        easy->checkAndClear();
    }
    return double(clock.nsecsElapsed()) / 1000.0 / kConcurrentCalls;
}

int run(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const int calls = argc > 1 ? std::max(kBlocks, std::atoi(argv[1])) : 1000;
    const int rounds = argc > 2 ? std::max(1, std::atoi(argv[2])) : 9;
    const bool profileClient = argc > 3 && QByteArray(argv[3]) == "--profile-client";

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
    const QByteArray url = (serverUrl + QStringLiteral("/api/ping")).toUtf8();

    // The client: the whole stack (DNS step, retry wrapper, common check, JSON decoding).
    auto client = ApiClient::create(serverUrl);
    client->setToken(QStringLiteral("bench-token"));
    if (profileClient) {
        const qint64 cpuStartNs = threadCpuNs();
        const double us = clientSequentialUs(client, calls * rounds);
        const double cpuUs = double(threadCpuNs() - cpuStartNs) / 1e3 / (calls * rounds);
        std::printf("apiGet: %.1f us/call, %.1f us CPU of this thread\n", us, cpuUs);
        client.reset();
        QMetaObject::invokeMethod(
            server, [&] { delete server; }, Qt::BlockingQueuedConnection);
        serverThread.quit();
        serverThread.wait();
        return 0;
    }
    BareEasy easy(url);
    CURLM* multi = curl_multi_init();
    curl_multi_setopt(multi, CURLMOPT_MAX_HOST_CONNECTIONS, kConnections);
    std::vector<std::unique_ptr<BareEasy>> handles;
    handles.reserve(kConcurrentCalls);
    for (int i = 0; i < kConcurrentCalls; ++i)
        handles.push_back(std::make_unique<BareEasy>(url));

    // Warm-up: every contender opens its connections before the clock runs.
    clientSequentialUs(client, 10);
    bareSequentialUs(easy, 10);
    clientConcurrentUs(client);
    bareConcurrentUs(multi, handles);

    std::vector<double> clientSeq, bareSeq, seqRatio, clientConc, bareConc, concRatio;
    // New TCP connections each contender opened after the warm-up.
    int clientSeqConnections = 0;
    int bareSeqConnections = 0;
    int clientConcConnections = 0;
    int bareConcConnections = 0;
    const auto counted = [&](int& connections, const auto& run) {
        const int before = connectionsOf(server);
        const double us = run();
        connections += connectionsOf(server) - before;
        return us;
    };
    const int blockCalls = calls / kBlocks;
    const auto runClientSeq = [&] {
        return counted(clientSeqConnections,
                       [&] { return clientSequentialUs(client, blockCalls); });
    };
    const auto runBareSeq = [&] {
        return counted(bareSeqConnections, [&] { return bareSequentialUs(easy, blockCalls); });
    };
    const auto runClientConc = [&] {
        return counted(clientConcConnections, [&] { return clientConcurrentUs(client); });
    };
    const auto runBareConc = [&] {
        return counted(bareConcConnections, [&] { return bareConcurrentUs(multi, handles); });
    };
    // Each contender's mean us/call over kBlocks turns, in the order A B B A A B ...
    const auto inTurns = [](const auto& runClient, const auto& runBare) {
        double client = 0;
        double bare = 0;
        for (int block = 0; block < kBlocks; ++block) {
            if (block % 2 == 0) {
                client += runClient();
                bare += runBare();
            } else {
                bare += runBare();
                client += runClient();
            }
        }
        return std::pair{client / kBlocks, bare / kBlocks};
    };
    for (int round = 0; round < rounds; ++round) {
        const auto [cs, bs] = inTurns(runClientSeq, runBareSeq);
        clientSeq.push_back(cs);
        bareSeq.push_back(bs);
        seqRatio.push_back(cs / bs);
        const auto [cc, bc] = inTurns(runClientConc, runBareConc);
        clientConc.push_back(cc);
        bareConc.push_back(bc);
        concRatio.push_back(cc / bc);
    }

    std::printf("rounds: %d; sequential: %d calls per round; concurrent: %d bursts of %d calls "
                "at once per round\n",
                rounds, blockCalls * kBlocks, kBlocks, kConcurrentCalls);
    std::printf("sequential (one connection):\n");
    printRow("apiGet", clientSeq, "us/call");
    printRow("bare curl easy", bareSeq, "us/call");
    printRatio(seqRatio);
    std::printf("concurrent (%ld connections):\n", kConnections);
    printRow("apiGet", clientConc, "us/call");
    printRow("bare curl multi", bareConc, "us/call");
    printRatio(concRatio);
    std::printf("connections opened after the warm-up: sequential apiGet %d, bare %d; "
                "concurrent apiGet %d, bare %d\n",
                clientSeqConnections, bareSeqConnections, clientConcConnections,
                bareConcConnections);

    const double seq = spreadOf(seqRatio).median;
    const double conc = spreadOf(concRatio).median;
    std::printf("sequential ratio %.2f (limit %.1f): %s\n", seq, kLimit,
                seq <= kLimit ? "ok" : "MISSED");
    std::printf("concurrent ratio %.2f (limit %.1f): %s\n", conc, kLimit,
                conc <= kLimit ? "ok" : "MISSED");

    handles.clear();
    curl_multi_cleanup(multi);
    client.reset();
    QMetaObject::invokeMethod(
        server, [&] { delete server; }, Qt::BlockingQueuedConnection);
    serverThread.quit();
    serverThread.wait();
    return seq <= kLimit && conc <= kLimit ? 0 : 1;
}

} // namespace

int main(int argc, char** argv) {
    try {
        return run(argc, argv);
    } catch (const std::exception& failure) {
        std::fprintf(stderr, "failed: %s\n", failure.what());
        return 1;
    }
}
