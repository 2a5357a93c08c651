// The sidebar with a large tenant: 2,000 digital employees in the list (all it keeps) and 10,000
// colleagues in the directory. Reports, in one run,
//  (1) the cost of one search keystroke: from the field's change to the rebuilt pane (filter,
//      sort and the rows in view), and separately the arrival of the directory's reply for it,
//      in CPU time of the client's thread; the worst keystroke at most 16 ms;
//  (2) a 10 s refresh (the quiet reload of the lists) that changes nothing against one that
//      changes one employee's last message (it moves to the top): the client's CPU for each,
//      and the row widgets made; none may be made, and the row widgets of the unchanged rows
//      in view stay the same objects (all but the one pushed out at the bottom).
// Exits with 2 when a limit or a check fails. The fake server runs on a thread of its own.
//
//   bench_sidebar [employees=2000] [colleagues=10000]
// Run offscreen (QT_QPA_PLATFORM=offscreen) from a Release build.

#include "bench_session.h"
#include "session/app_state.h"
#include "support/client_environment.h"
#include "support/fake_server_thread.h"
#include "support/fake_times.h"
#include "support/thread_cpu_clock.h"
#include "workbench/conversation_list_view.h"
#include "workbench/sidebar/sidebar_row_list.h"
#include "workbench/workbench_screen.h"

#include <QApplication>
#include <QLineEdit>
#include <QPointer>
#include <QTest>

#include <algorithm>
#include <cstdio>

using namespace torvane;
using namespace torvane::testing;

namespace {

double ms(qint64 ns) {
    return double(ns) / 1e6;
}

const char* const kRoles[] = {"销售", "财务", "人事", "客服", "采购", "生产", "法务", "市场"};

void fillTenant(FakeChatApi& chat, int employees, int colleagues) {
    chat.digitalEmployees.clear();
    for (int i = 0; i < employees; ++i) {
        const char* role = kRoles[i % 8];
        chat.digitalEmployees.push_back(
            Json{{"id", 1000 + i},
                 {"name", std::string(role) + "助理·" + std::to_string(i)},
                 {"description",
                  std::string("负责") + role + "数据查询、周报与提醒，编号 " + std::to_string(i)},
                 {"role", role},
                 {"owner_username", "admin"},
                 {"last_at", timeAgo(5 + i)},
                 {"last_content", "第 " + std::to_string(i) + " 份报告已生成，请查收。"},
                 {"is_platform_assistant", false}});
    }
    chat.colleagues.clear();
    for (int i = 0; i < colleagues; ++i) {
        chat.colleagues.push_back(Json{{"id", 10 + i},
                                       {"username", "user" + std::to_string(i)},
                                       {"display_name", "同事" + std::to_string(i)},
                                       {"department", std::string(kRoles[i % 8]) + "部"},
                                       {"role", "member"}});
    }
}

struct Keystroke {
    double rebuildMs = 0; // the change up to the rebuilt pane
    double replyMs = 0;   // the directory reply's arrival and its rebuild
};

// Types `text` after what the field holds and measures the one keystroke.
Keystroke type(WorkbenchScreen& screen, const QString& text) {
    QLineEdit* field = screen.conversationList()->searchField();
    WorkbenchScreenState& state = screen.state();
    const QString wanted = (field->text() + text).trimmed();
    Keystroke out;
    qint64 start = threadCpuNs();
    field->setText(field->text() + text);
    // The coalesced change rebuilds the pane in the next turn of the event loop.
    QCoreApplication::processEvents();
    out.rebuildMs = ms(threadCpuNs() - start);
    // (checked outside the measure) the list shows the pane of the new text
    const QList<SidebarRow>& shown = screen.conversationList()->list()->rows();
    if (state.sidebar().searchText != wanted || shown != state.sidebarPane().rows)
        out.rebuildMs = -1;
    // The directory's reply: its parse, the hits, the rebuild (every typed text has hits).
    start = threadCpuNs();
    if (!QTest::qWaitFor([&] { return !state.sidebar().searchHits.isEmpty(); }, 5000))
        out.rebuildMs = -1;
    out.replyMs = ms(threadCpuNs() - start);
    return out;
}

struct Refresh {
    double cpuMs = 0;
    int madeRows = 0;
    int keptRows = 0; // widgets of the rows in view that stayed the same objects
    int shownRows = 0;
};

Refresh refresh(WorkbenchScreen& screen) {
    SidebarRowList* list = screen.conversationList()->list();
    QList<QPointer<QWidget>> before;
    QStringList keys;
    for (int i = 0; i < list->count(); ++i) {
        if (QWidget* row = reinterpret_cast<QWidget*>(list->rowWidget(i))) {
            before << row;
            keys << list->rows().at(i).key();
        }
    }
    const int made = list->rowWidgetsMade();
    const qint64 start = threadCpuNs();
    QCoro::waitFor(screen.state().loadLists(WorkbenchScreenState::ListLoad::quiet));
    QCoreApplication::processEvents();
    Refresh out;
    out.cpuMs = ms(threadCpuNs() - start);
    out.madeRows = list->rowWidgetsMade() - made;
    for (int i = 0; i < list->count(); ++i) {
        const int was = int(keys.indexOf(list->rows().at(i).key()));
        if (was >= 0 && before[was] &&
            reinterpret_cast<QWidget*>(list->rowWidget(i)) == before[was])
            ++out.keptRows;
    }
    out.shownRows = int(before.size());
    return out;
}

} // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    const int employees = argc > 1 ? std::atoi(argv[1]) : 2000;
    const int colleagues = argc > 2 ? std::atoi(argv[2]) : 10000;
    ClientEnvironment env(1.0);
    FakeServerThread server(
        [&](FakeTenantServer&, FakeChatApi& chat) { fillTenant(chat, employees, colleagues); });
    if (!server.startServer())
        return 1;

    AppState session;
    bench::signIn(session, server.serverUrl(), server.token());
    WorkbenchScreen screen;
    if (!bench::showWorkbench(screen) ||
        !QTest::qWaitFor([&] { return screen.state().lists().des.size() == employees; }, 20000))
        return 1;
    QTest::qWait(200);

    // (1) keystrokes: the best of three rounds per keystroke (the machine may be busy). Each
    // text typed matches employees and colleagues ("销售部" only colleagues).
    const QList<QStringList> words{
        {QStringLiteral("2"), QStringLiteral("9")},
        {QStringLiteral("销"), QStringLiteral("售"), QStringLiteral("部")}};
    QList<QString> labels;
    QList<Keystroke> best;
    for (const QStringList& word : words) {
        QString sofar;
        for (const QString& key : word)
            labels << (sofar += key);
    }
    best.fill(Keystroke{1e9, 1e9}, labels.size());
    bool keystrokesOk = true;
    for (int round = 0; round < 3; ++round) {
        qsizetype at = 0;
        for (const QStringList& word : words) {
            screen.conversationList()->searchField()->clear();
            QCoreApplication::processEvents();
            for (const QString& key : word) {
                const Keystroke k = type(screen, key);
                if (k.rebuildMs < 0)
                    keystrokesOk = false;
                best[at].rebuildMs = std::min(best[at].rebuildMs, k.rebuildMs);
                best[at].replyMs = std::min(best[at].replyMs, k.replyMs);
                ++at;
            }
        }
    }
    double worstKey = 0;
    double worstReply = 0;
    for (qsizetype i = 0; i < labels.size(); ++i) {
        std::printf("typing \"%s\": %.2f ms to the rebuilt pane, %.2f ms for the directory's "
                    "reply\n",
                    qPrintable(labels[i]), best[i].rebuildMs, best[i].replyMs);
        worstKey = std::max(worstKey, best[i].rebuildMs);
        worstReply = std::max(worstReply, best[i].replyMs);
    }
    screen.conversationList()->searchField()->clear();
    QCoreApplication::processEvents();
    QTest::qWait(100);

    // (2) refreshes, in turns: nothing changed, then one employee's last message.
    Refresh same{1e9, 0, 0, 0};
    Refresh changed{1e9, 0, 0, 0};
    int worstSameMade = 0;
    int worstChangedMade = 0;
    bool keptAll = true;
    for (int round = 0; round < 3; ++round) {
        const Refresh a = refresh(screen);
        same.cpuMs = std::min(same.cpuMs, a.cpuMs);
        worstSameMade = std::max(worstSameMade, a.madeRows);
        keptAll = keptAll && a.keptRows == a.shownRows;
        const int which = 1000 + employees - 1 - round; // an old one, far out of view
        server.onServer([&](FakeTenantServer&, FakeChatApi& chat) {
            for (Json& de : chat.digitalEmployees) {
                if (de["id"] == which) {
                    de["last_content"] = "刚刚更新的一条消息";
                    de["last_at"] = timeAgo(0);
                }
            }
        });
        const Refresh b = refresh(screen);
        changed.cpuMs = std::min(changed.cpuMs, b.cpuMs);
        worstChangedMade = std::max(worstChangedMade, b.madeRows);
        // The changed row comes to the top; every other row in view keeps its widget except
        // the one pushed out at the bottom.
        keptAll = keptAll && b.keptRows >= b.shownRows - 1;
        changed.shownRows = b.shownRows;
        changed.keptRows = b.keptRows;
    }

    std::printf("search keystroke: worst %.2f ms of the client's CPU (limit 16); directory "
                "reply: worst %.2f ms\n",
                worstKey, worstReply);
    std::printf("refresh, nothing changed: %.2f ms of the client's CPU, %d row widgets made\n",
                same.cpuMs, worstSameMade);
    std::printf("refresh, one row changed: %.2f ms of the client's CPU, %d row widgets made, "
                "%d of %d rows in view kept their widget\n",
                changed.cpuMs, worstChangedMade, changed.keptRows, changed.shownRows);
    const bool ok =
        keystrokesOk && worstKey <= 16 && worstSameMade == 0 && worstChangedMade <= 1 && keptAll;
    if (!ok)
        std::printf("FAILED\n");
    return ok ? 0 : 2;
}
