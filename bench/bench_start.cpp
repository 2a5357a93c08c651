// Start-up of the desktop program, from starting its process to its first painted frame, against
// a minimal Qt Widgets program that paints one window of the same size, in the same run:
// - the login form (no remembered account): limit 1.3 times the bare window;
// - a restored session (the account and its token read back from the credential store): the
//   workbench painted with its lists, limit 2 times the bare window plus the lists' round trip
//   to the fake tenant server (the same requests made by bare curl over fresh connections).
// Each contender is a process of its own, started from this program and measured from just
// before its start to the end of the event delivery that painted it; they take turns in every
// round. Prints the median and range over the rounds, and the resident memory at that paint.
//
// Needs a credential store and a display: inside scripts/with-keyring.sh, with QT_QPA_PLATFORM
// set (offscreen), or under xvfb-run for the X11 platform:
//   bash scripts/with-keyring.sh /tmp/k xvfb-run -a build-bench/bench/bench_start [rounds = 7]
// The child processes are bench_start_host, the host's own start (runHost) linked as the desktop
// program is, observed from its QApplication; the bare window is bench_start_bare_window,
// linked with Qt Widgets alone.

#include "bench_spread.h"
#include "session/account_store.h"
#include "support/fake_panel_api.h"
#include "support/fake_server_thread.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QElapsedTimer>
#include <QProcess>
#include <QTemporaryDir>
#include <QUrl>

#include <curl/curl.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <vector>

using namespace torvane;
using namespace torvane::testing;

namespace {

constexpr double kLoginLimit = 1.3;
constexpr double kWorkbenchLimit = 2.0;
constexpr int kChildTimeoutMs = 30000;
// The host's window (and the bare one's).
constexpr int kWidth = 1280;
constexpr int kHeight = 820;

// The steady clock, the same in every process (and the fake server's request times).
qint64 nowNs() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return qint64(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

// Remembers an account of the fake server with its token, as a sign-in would.
int seed(int argc, char** argv, const QString& server, const QString& token) {
    QCoreApplication app(argc, argv);
    QCoreApplication::setOrganizationName(QStringLiteral("Torvane"));
    QCoreApplication::setApplicationName(QStringLiteral("torvane_desktop"));
    QCoro::waitFor(AccountStore::init());
    Account account;
    account.server = server;
    account.token = token;
    account.userJson =
        Json{{"id", 1}, {"username", "admin"}, {"display_name", "王管理"}, {"role", "admin"}};
    account.lastActiveAt = QDateTime::currentMSecsSinceEpoch();
    QCoro::waitFor(AccountStore::upsert(account));
    return AccountStore::getActiveAccount() ? 0 : 1;
}

// ---- the driver ----

struct ChildRun {
    double ms = 0;
    long rssKb = 0;
    double cpuMs = 0;
};

// The contenders, built next to this program.
QString siblingProgram(const char* name) {
    return QCoreApplication::applicationDirPath() + QLatin1Char('/') + QLatin1String(name);
}

std::optional<ChildRun> runChild(const QString& mode, const QString& configHome) {
    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), configHome);
    // A runtime folder of their own (made 0700): a client the user runs would otherwise take
    // the start over, and the measured program would end at once.
    static const QTemporaryDir runtime;
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime.path());
    child.setProcessEnvironment(env);
    child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    const qint64 started = nowNs();
    if (mode.isEmpty())
        child.start(siblingProgram("bench_start_bare_window"), {});
    else
        child.start(siblingProgram("bench_start_host"), {mode});
    if (!child.waitForFinished(kChildTimeoutMs)) {
        child.kill();
        child.waitForFinished();
        return std::nullopt;
    }
    const QList<QByteArray> words = child.readAllStandardOutput().trimmed().split(' ');
    if (words.size() != 6 || words[0] != "painted")
        return std::nullopt;
    return ChildRun{double(words[1].toLongLong() - started) / 1e6, words[3].toLong(),
                    double(words[5].toLongLong()) / 1e6};
}

size_t discard(char*, size_t size, size_t count, void*) {
    return size * count;
}

// The requests a start made, as bare curl makes them over fresh connections: the profile first,
// then the rest together (the workbench starts its lists side by side).
double listsRoundTripMs(const QString& origin, const QString& token,
                        const QList<QByteArray>& targets) {
    const QByteArray auth = "Authorization: Bearer " + token.toUtf8();
    curl_slist* headers = curl_slist_append(nullptr, "Content-Type: application/json");
    headers = curl_slist_append(headers, auth.constData());
    std::vector<CURL*> easies;
    std::vector<QByteArray> urls;
    for (const QByteArray& target : targets) {
        urls.push_back(origin.toUtf8() + target);
        CURL* easy = curl_easy_init();
        curl_easy_setopt(easy, CURLOPT_URL, urls.back().constData());
        curl_easy_setopt(easy, CURLOPT_HTTPHEADER, headers);
        curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &discard);
        easies.push_back(easy);
    }
    QElapsedTimer clock;
    clock.start();
    CURLM* multi = curl_multi_init();
    for (size_t i = 0; i < easies.size(); ++i) {
        const bool profile = urls[i].contains("/auth/me");
        if (profile)
            curl_easy_perform(easies[i]);
    }
    for (size_t i = 0; i < easies.size(); ++i) {
        if (!urls[i].contains("/auth/me"))
            curl_multi_add_handle(multi, easies[i]);
    }
    int running = 1;
    while (running > 0) {
        curl_multi_perform(multi, &running);
        if (running > 0)
            curl_multi_poll(multi, nullptr, 0, 100, nullptr);
    }
    const double ms = double(clock.nsecsElapsed()) / 1e6;
    for (CURL* easy : easies) {
        curl_multi_remove_handle(multi, easy);
        curl_easy_cleanup(easy);
    }
    curl_multi_cleanup(multi);
    curl_slist_free_all(headers);
    return ms;
}

using bench::spreadOf;

void printRow(const char* name, const std::vector<double>& values, const char* unit) {
    bench::printRow(name, values, unit, 34);
}

int drive(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 7;

    std::unique_ptr<FakePanelApi> panelApi;
    FakeServerThread server([&](FakeTenantServer& on, FakeChatApi&) {
        panelApi = std::make_unique<FakePanelApi>(on);
        panelApi->loadDemoData();
    });
    if (!server.startServer()) {
        std::fprintf(stderr, "the fake server did not start\n");
        return 1;
    }
    QTemporaryDir restoredConfig;
    QTemporaryDir loginConfig;
    {
        QProcess seeding;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), restoredConfig.path());
        seeding.setProcessEnvironment(env);
        seeding.setProcessChannelMode(QProcess::ForwardedChannels);
        seeding.start(QCoreApplication::applicationFilePath(),
                      {QStringLiteral("--seed"), server.serverUrl(), server.token()});
        if (!seeding.waitForFinished(kChildTimeoutMs) || seeding.exitCode() != 0) {
            std::fprintf(stderr, "remembering the account failed (is a credential store "
                                 "running? use scripts/with-keyring.sh)\n");
            return 1;
        }
    }

    // A first run of each warms the disk cache and the font cache alike.
    const QString bareMode; // the baseline program
    const auto loginMode = QStringLiteral("--login");
    const auto workbenchMode = QStringLiteral("--workbench");
    for (const QString& mode : {bareMode, loginMode})
        runChild(mode, loginConfig.path());
    runChild(workbenchMode, restoredConfig.path());

    std::vector<double> bare, login, workbench, roundTrip, loginRatio, workbenchRatio;
    std::vector<double> bareRss, loginRss, workbenchRss, bareCpu, loginCpu, workbenchCpu;
    QList<QByteArray> startRequests;
    for (int round = 0; round < rounds; ++round) {
        const std::optional<ChildRun> b = runChild(bareMode, loginConfig.path());
        const std::optional<ChildRun> l = runChild(loginMode, loginConfig.path());
        server.onServer([](FakeTenantServer& on, FakeChatApi&) { on.clearRequests(); });
        const qint64 workbenchStarted = nowNs();
        const std::optional<ChildRun> w = runChild(workbenchMode, restoredConfig.path());
        if (!b || !l || !w) {
            std::fprintf(stderr, "a start did not paint (round %d)\n", round + 1);
            return 1;
        }
        if (startRequests.isEmpty()) {
            // The plain requests made before the paint (not the long-lived event streams).
            const qint64 paintedBy = workbenchStarted + qint64(w->ms * 1e6);
            server.onServer([&](FakeTenantServer& on, FakeChatApi&) {
                for (const RecordedRequest& request : on.requests()) {
                    const qint64 at = std::chrono::duration_cast<std::chrono::nanoseconds>(
                                          request.receivedAt.time_since_epoch())
                                          .count();
                    const bool stream = request.path.endsWith(QLatin1String("events"));
                    if (request.method == "GET" && !stream && at <= paintedBy)
                        startRequests.append(request.rawTarget);
                }
            });
        }
        const QString origin = QUrl(server.serverUrl()).adjusted(QUrl::RemovePath).toString();
        const double trip = listsRoundTripMs(origin, server.token(), startRequests);
        bare.push_back(b->ms);
        login.push_back(l->ms);
        workbench.push_back(w->ms);
        roundTrip.push_back(trip);
        loginRatio.push_back(l->ms / b->ms);
        workbenchRatio.push_back((w->ms - trip) / b->ms);
        bareRss.push_back(double(b->rssKb) / 1024.0);
        loginRss.push_back(double(l->rssKb) / 1024.0);
        workbenchRss.push_back(double(w->rssKb) / 1024.0);
        bareCpu.push_back(b->cpuMs);
        loginCpu.push_back(l->cpuMs);
        workbenchCpu.push_back(w->cpuMs);
    }

    std::printf(
        "platform: %s; rounds: %d; window %dx%d\n",
        qEnvironmentVariable("QT_QPA_PLATFORM", QStringLiteral("default")).toUtf8().constData(),
        rounds, kWidth, kHeight);
    std::printf("first paint after the process starts:\n");
    printRow("bare Qt window", bare, "ms");
    printRow("login form", login, "ms");
    printRow("restored workbench with its lists", workbench, "ms");
    printRow("lists' round trip (bare curl)", roundTrip, "ms");
    std::printf("requests before the workbench's paint: %lld\n",
                static_cast<long long>(startRequests.size()));
    for (const QByteArray& target : startRequests)
        std::printf("    GET %s\n", QUrl::fromEncoded(target).path().toUtf8().constData());
    std::printf("ratios:\n");
    printRow("login / bare", loginRatio, "x");
    printRow("(workbench - round trip) / bare", workbenchRatio, "x");
    std::printf("processor time until that paint (all threads):\n");
    printRow("bare Qt window", bareCpu, "ms");
    printRow("login form", loginCpu, "ms");
    printRow("restored workbench", workbenchCpu, "ms");
    std::printf("resident memory at that paint:\n");
    printRow("bare Qt window", bareRss, "MB");
    printRow("login form", loginRss, "MB");
    printRow("restored workbench", workbenchRss, "MB");

    const double loginMedian = spreadOf(loginRatio).median;
    const double workbenchMedian = spreadOf(workbenchRatio).median;
    std::printf("login form %.2f (limit %.1f): %s\n", loginMedian, kLoginLimit,
                loginMedian <= kLoginLimit ? "ok" : "MISSED");
    std::printf("restored workbench %.2f (limit %.1f): %s\n", workbenchMedian, kWorkbenchLimit,
                workbenchMedian <= kWorkbenchLimit ? "ok" : "MISSED");
    return loginMedian <= kLoginLimit && workbenchMedian <= kWorkbenchLimit ? 0 : 1;
}

} // namespace

int main(int argc, char** argv) {
    const QByteArray mode = argc > 1 ? QByteArray(argv[1]) : QByteArray();
    if (mode == "--seed" && argc > 3)
        return seed(argc, argv, QString::fromUtf8(argv[2]), QString::fromUtf8(argv[3]));
    return drive(argc, argv);
}
