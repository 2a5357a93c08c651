// A soak of the signed-in workbench against the fake server, for leaks and growth. For the given
// time the open conversation with a digital employee receives streamed replies one after
// another (100 tokens over about 2 s each; every tenth closes before its "done", is marked as
// cut and is then replaced by the reply the server stored), the user's event stream brings an
// event every second (in turn a notification, which reloads the lists, a message of the
// employee, and the server's copy of the last question), and the 10 s refresh and the reconcile
// pass run as they do for a user. Every minute the conversation is opened again, so that its rows
// are the server's newest page and do not pile up; the fake server, on a thread of its own in
// this process, keeps a bounded history and forgets the requests it has recorded.
//
// Resident memory (VmRSS) is sampled every 30 s. At the end the program prints the samples and
// the least-squares slope in KB per minute, over all samples and over those after the first
// 5 minutes (caches and pools fill first), with the replies, cuts and events it went through.
//
//   bench_soak [minutes=30] [sample seconds=30]
// Run offscreen (QT_QPA_PLATFORM=offscreen) from a Release build for the figures; a sanitizer
// build of the same program reports leaks at its exit (LeakSanitizer). scripts/soak.sh runs both.

#include "bench_session.h"
#include "session/app_state.h"
#include "support/client_environment.h"
#include "support/fake_chat_api.h"
#include "support/fake_server_thread.h"
#include "support/fake_tenant_server.h"
#include "util/detached_task.h"
#include "util/log_categories.h"
#include "workbench/workbench_screen.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <vector>

using namespace torvane;
using namespace torvane::testing;

namespace {

constexpr qint64 kSalesEmployee = 2; // session 101 in the demo data
constexpr qint64 kOtherEmployee = 1;
constexpr int kHistoryKept = 30;

qint64 residentKb() {
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').value(0).toLongLong();
    }
    return -1;
}

struct Sample {
    double minutes;
    qint64 kb;
};

// Least squares over the samples from `fromMinutes` on: KB per minute.
double slope(const std::vector<Sample>& samples, double fromMinutes) {
    double n = 0, sx = 0, sy = 0, sxx = 0, sxy = 0;
    for (const Sample& s : samples) {
        if (s.minutes < fromMinutes)
            continue;
        n += 1;
        sx += s.minutes;
        sy += double(s.kb);
        sxx += s.minutes * s.minutes;
        sxy += s.minutes * double(s.kb);
    }
    const double d = n * sxx - sx * sx;
    return n < 2 || d == 0 ? 0 : (n * sxy - sx * sy) / d;
}

FakeReplyScript reply(int number, bool cut) {
    FakeReplyScript script;
    QString whole;
    for (int i = 0; i < 100; ++i) {
        const QString token = i % 25 == 24 ? QStringLiteral("\n\n")
                                           : QStringLiteral("第%1段第%2句，").arg(number).arg(i);
        whole += token;
        script.chunks.append({20, chat_frames::token(token)});
    }
    if (cut) {
        // Closed without "done"; the server has stored the whole reply.
        script.storedReply = whole;
    } else {
        script.chunks.append({20, chat_frames::done(Json{{"reply", utf8(whole)}})});
    }
    return script;
}

DigitalEmployee employee(const WorkbenchScreenState& state, qint64 id) {
    for (const DigitalEmployee& de : state.lists().des) {
        if (de.id == id)
            return de;
    }
    return {};
}

QCoro::Task<void> reopen(QPointer<WorkbenchScreen> screen) {
    co_await screen->state().selectDE(employee(screen->state(), kOtherEmployee));
    if (!screen)
        co_return;
    co_await screen->state().selectDE(employee(screen->state(), kSalesEmployee));
}

} // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    const double minutes = argc > 1 ? std::atof(argv[1]) : 30;
    const int sampleSeconds = argc > 2 ? std::atoi(argv[2]) : 30;
    ClientEnvironment env(1.0);

    FakeServerThread server;
    if (!server.startServer())
        return 1;
    AppState session;
    bench::signIn(session, server.serverUrl(), server.token());
    auto screen = std::make_unique<WorkbenchScreen>();
    if (!bench::showWorkbench(*screen))
        return 1;
    WorkbenchScreenState& state = screen->state();
    QCoro::waitFor(state.selectDE(employee(state, kSalesEmployee)));

    QString lastQuestion;
    int replies = 0;
    int cuts = 0;
    int events = 0;
    int reopens = 0;
    QElapsedTimer clock;
    clock.start();
    std::vector<Sample> samples;
    const auto sample = [&] {
        samples.push_back({clock.elapsed() / 60000.0, residentKb()});
        const QList<ChatEntryPtr>& rows = state.conversation().entries;
        const auto stillCut = std::count_if(rows.cbegin(), rows.cend(),
                                            [](const ChatEntryPtr& row) { return row->cut; });
        std::printf("%7.2f min  %8lld KB  replies %d (cut %d)  events %d  reopened %d  rows %lld "
                    "(marked as cut %lld)\n",
                    samples.back().minutes, static_cast<long long>(samples.back().kb), replies,
                    cuts, events, reopens, static_cast<long long>(rows.size()),
                    static_cast<long long>(stillCut));
        std::fflush(stdout);
    };
    sample();

    // Once a minute the conversation is opened again, between two replies.
    bool reopenDue = false;
    QTimer sending;
    QObject::connect(&sending, &QTimer::timeout, [&] {
        if (reopenDue && !state.busy()) {
            reopenDue = false;
            ++reopens;
            startDetached(lcWorkbench, "opening the conversation again",
                          reopen(QPointer<WorkbenchScreen>(screen.get())));
            return;
        }
        if (reopenDue || state.busy() || !state.conversation().de ||
            state.conversation().de->id != kSalesEmployee || state.conversation().loadingHistory)
            return;
        const bool cut = replies % 10 == 9;
        server.onServer([&](FakeTenantServer&, FakeChatApi& chat) {
            chat.replies[kSalesEmployee] = reply(replies, cut);
        });
        ++replies;
        cuts += cut ? 1 : 0;
        lastQuestion = QStringLiteral("第 %1 个问题").arg(replies);
        state.setComposerText(lastQuestion);
        startDetached(lcWorkbench, "sending", state.send());
    });
    sending.start(500);

    QTimer pushing;
    QObject::connect(&pushing, &QTimer::timeout, [&] {
        const int n = events++;
        const QString question = lastQuestion;
        server.onServer([&](FakeTenantServer&, FakeChatApi& chat) {
            switch (n % 3) {
            case 0:
                chat.pushEvent(Json{{"type", "notification"}});
                break;
            case 1:
                chat.pushEvent(Json{{"type", "de_dm"},
                                    {"deId", "2"},
                                    {"sessionId", "101"},
                                    {"content", utf8(QStringLiteral("事件消息 %1").arg(n))}});
                break;
            default:
                chat.pushEvent(Json{{"type", "chat_sync"},
                                    {"scope", "dm"},
                                    {"sessionId", "101"},
                                    {"messageId", 900000 + n},
                                    {"senderType", "user"},
                                    {"content", utf8(question)}});
                break;
            }
        });
    });
    pushing.start(1000);

    QTimer trimming;
    QObject::connect(&trimming, &QTimer::timeout, [&] {
        server.onServer([&](FakeTenantServer& on, FakeChatApi& chat) {
            for (auto& [key, rows] : chat.history) {
                if (rows.size() > kHistoryKept)
                    rows.remove(0, rows.size() - kHistoryKept);
            }
            on.clearRequests();
        });
    });
    trimming.start(10000);

    QTimer reopening;
    QObject::connect(&reopening, &QTimer::timeout, [&] { reopenDue = true; });
    reopening.start(60000);

    QTimer sampling;
    QObject::connect(&sampling, &QTimer::timeout, sample);
    sampling.start(sampleSeconds * 1000);

    QTimer::singleShot(int(minutes * 60000), &app, &QCoreApplication::quit);
    app.exec();
    sample();

    std::printf("slope over all samples: %.1f KB/min; after the first 5 minutes: %.1f KB/min\n",
                slope(samples, 0), slope(samples, 5));
    const auto atFive = std::find_if(samples.begin(), samples.end(),
                                     [](const Sample& s) { return s.minutes >= 5; });
    std::printf("resident: first %lld KB, at 5 min %lld KB, last %lld KB\n",
                static_cast<long long>(samples.front().kb),
                static_cast<long long>(atFive == samples.end() ? -1 : atFive->kb),
                static_cast<long long>(samples.back().kb));
    std::fflush(stdout);
    sending.stop();
    pushing.stop();
    screen.reset();
    QCoreApplication::processEvents();
    return 0;
}
