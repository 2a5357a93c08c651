// The collaboration panels with long lists: 2,000 approvals, 2,000 tasks spread over the four
// columns and 5,000 notifications, each against the same panel with 50 items, in the same run.
// Reports for each panel
//  (1) the time from opening it to the first painted card (the request, reading the reply,
//      building what shows); at most 3 times the figure for 50 items (best of three rounds each,
//      taken in turns);
//  (2) the worst frame while scrolling through the whole list (each board column in turn),
//      200 px a frame: the scroll, the cards built as they come into reach, the layout and the
//      repaint, in CPU time of the client's thread; at most 16 ms;
//  (3) a reload that changes nothing, with the list scrolled to its end: the cards it builds
//      (none) and whether the lists stay.
// Exits with 2 when a limit fails, 1 when a panel never showed. The fake server runs on a
// thread of its own.
//
//   bench_panels [px per frame=200]
// Run offscreen (QT_QPA_PLATFORM=offscreen) from a Release build.

#include "bench_session.h"
#include "panels/approvals_dialog.h"
#include "panels/card_list.h"
#include "panels/inbox_dialog.h"
#include "panels/task_board_dialog.h"
#include "session/app_state.h"
#include "support/client_environment.h"
#include "support/fake_panel_api.h"
#include "support/fake_server_thread.h"
#include "support/fake_times.h"
#include "support/thread_cpu_clock.h"

#include <QApplication>
#include <QScrollBar>
#include <QTest>

#include <qcorotask.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <memory>

using namespace torvane;
using namespace torvane::testing;

namespace {

qint64 steadyNs() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// ---- data

QList<Json> approvals(int count) {
    static const char* const actions[] = {"order_create", "contract_sign", "payment_release",
                                          "travel_reimbursement", "deliverable_review"};
    QList<Json> out;
    for (int i = 0; i < count; ++i) {
        Json a{{"id", 10000 + i},
               {"title", utf8(QStringLiteral("采购申请：第 %1 批办公设备与耗材").arg(i + 1))},
               {"status", "pending"},
               {"action", actions[i % 5]},
               {"de_name", "采购助理小智"},
               {"canApprove", true}};
        if (i % 3 != 0)
            a["description"] = utf8(QStringLiteral("预算 ¥%1，供应商为联想企业购，含三年上门保修；"
                                                   "请在本周内确认，以免影响新人入职。")
                                        .arg(1000 + i * 7));
        out.append(a);
    }
    return out;
}

QList<Json> tasks(int count) {
    static const char* const statuses[] = {"running", "waiting_approval", "done", "cancelled"};
    static const char* const sources[] = {"goal", "approval", "proactive", "entity_task"};
    QList<Json> out;
    for (int i = 0; i < count; ++i) {
        Json t{
            {"id", 20000 + i},
            {"source_type", sources[i % 4]},
            {"source_id", std::to_string(10000 + i)},
            {"title", utf8(QStringLiteral("整理第 %1 周华东区销售线索并生成跟进清单").arg(i + 1))},
            {"digital_employee_id", 2 + i % 3},
            {"owner_user_id", 1},
            {"status", statuses[i % 4]},
            {"priority", i % 5 == 0 ? "high" : "normal"},
            {"created_at", timeAgo(i)},
            {"canCancel", true}};
        if (i % 2 == 0)
            t["progress"] = (i * 7) % 101;
        out.append(t);
    }
    return out;
}

QList<Json> notifications(int count) {
    static const char* const types[] = {"approval_pending", "comment", "mention",
                                        "ai_alert",         "system",  "approval_resolved"};
    QList<Json> out;
    for (int i = 0; i < count; ++i) {
        out.append(
            Json{{"id", 30000 + i},
                 {"type", types[i % 6]},
                 {"title", utf8(QStringLiteral("新的审批：第 %1 批办公设备采购").arg(i + 1))},
                 {"body", "采购助理小智提交了采购申请，等待你审批。预算与供应商信息见附件。"},
                 {"link", i % 2 == 0 ? "approval:101" : "task:5"},
                 {"read", i % 3 == 0},
                 {"created_at", timeAgo(i)}});
    }
    return out;
}

// ---- measuring

// The first paint of a card of the panel being measured.
class FirstCardPaint : public QObject {
public:
    explicit FirstCardPaint(QString cardName)
        : cardName_(std::move(cardName)) {
        qApp->installEventFilter(this);
    }
    ~FirstCardPaint() override { qApp->removeEventFilter(this); }
    qint64 paintedNs = 0;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Paint && paintedNs == 0 && watched->objectName() == cardName_)
            paintedNs = steadyNs();
        return false;
    }

private:
    QString cardName_;
};

struct Panel {
    const char* name;
    QString cardName;
    std::function<void(FakePanelApi&, int count)> fill;
    std::function<PanelDialog*(AppState*)> make;
    // The lists to scroll through once shown.
    std::function<QList<CardList*>(PanelDialog*)> lists;
    // Loads the list again (the quiet reload after a dialog over it closed).
    std::function<QCoro::Task<void>(PanelDialog*)> reload;
    int bigCount;
};

// Opens the panel and gives the milliseconds to its first painted card; 0 when it never came.
double firstPaintMs(const Panel& panel, AppState& session, std::unique_ptr<PanelDialog>& dialog) {
    FirstCardPaint paint(panel.cardName);
    const qint64 start = steadyNs();
    dialog.reset(panel.make(&session));
    dialog->open();
    if (!QTest::qWaitFor([&] { return paint.paintedNs != 0; }, 60000))
        return 0;
    return double(paint.paintedNs - start) / 1e6;
}

// The worst frame, in ms of this thread's CPU, while scrolling every list to its end.
double worstScrollFrameMs(const QList<CardList*>& lists, int step, int& frames) {
    double worst = 0;
    for (CardList* list : lists) {
        QScrollBar* bar = list->verticalScrollBar();
        QCoreApplication::processEvents();
        while (true) {
            const qint64 cpu = threadCpuNs();
            const int before = bar->value();
            bar->setValue(before + step);
            QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
            list->viewport()->repaint();
            const double frameMs = double(threadCpuNs() - cpu) / 1e6;
            if (qEnvironmentVariableIsSet("BENCH_TRACE") && frameMs > 8)
                std::printf("  frame %d: %.2f ms, %d of %d built, at %d of %d\n", frames, frameMs,
                            list->builtCount(), list->count(), bar->value(), bar->maximum());
            worst = std::max(worst, frameMs);
            ++frames;
            // The event loop's turn between two frames: the idle passes, and the cards dropped
            // go (processEvents alone leaves them, hidden, in the viewport).
            QCoreApplication::processEvents();
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            if (bar->value() == before)
                break;
        }
    }
    return worst;
}

} // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    const int step = argc > 1 ? std::max(1, std::atoi(argv[1])) : 200;
    ClientEnvironment env(1.0);

    bench::PanelServer server;
    AppState session;
    if (!server.start(session)) {
        std::fprintf(stderr, "the fake server did not start\n");
        return 1;
    }

    const QList<Panel> panels = {
        {"approvals", QStringLiteral("approvalCard"),
         [](FakePanelApi& api, int count) { api.approvals = approvals(count); },
         [](AppState* s) -> PanelDialog* { return new ApprovalsDialog(s); },
         [](PanelDialog* d) {
             return QList<CardList*>{static_cast<ApprovalsDialog*>(d)->cardList()};
         },
         [](PanelDialog* d) { return static_cast<ApprovalsDialog*>(d)->load(); }, 2000},
        {"task board", QStringLiteral("taskTile"),
         [](FakePanelApi& api, int count) { api.tasks = tasks(count); },
         [](AppState* s) -> PanelDialog* { return new TaskBoardDialog(s, {}); },
         [](PanelDialog* d) {
             auto* board = static_cast<TaskBoardDialog*>(d);
             QList<CardList*> lists;
             for (const TaskBoardDialog::Column& column : TaskBoardDialog::columns())
                 lists << board->columnList(column.key);
             lists.removeAll(nullptr);
             return lists;
         },
         [](PanelDialog* d) { return static_cast<TaskBoardDialog*>(d)->load(); }, 2000},
        {"inbox", QStringLiteral("notificationCard"),
         [](FakePanelApi& api, int count) { api.notifications = notifications(count); },
         [](AppState* s) -> PanelDialog* { return new InboxDialog(s, {}, {}); },
         [](PanelDialog* d) { return QList<CardList*>{static_cast<InboxDialog*>(d)->cardList()}; },
         [](PanelDialog* d) { return static_cast<InboxDialog*>(d)->load(); }, 5000},
    };

    bool failed = false;
    for (const Panel& panel : panels) {
        std::unique_ptr<PanelDialog> dialog;
        double small = 1e9;
        double big = 1e9;
        // Rounds in turns, the best of each kept: a busy machine slows both alike.
        for (int round = 0; round < 3; ++round) {
            for (const int count : {50, panel.bigCount}) {
                server.change([&](FakePanelApi& api) { panel.fill(api, count); });
                const double ms = firstPaintMs(panel, session, dialog);
                if (ms == 0) {
                    std::fprintf(stderr, "%s with %d items never painted a card\n", panel.name,
                                 count);
                    return 1;
                }
                (count == 50 ? small : big) = std::min(count == 50 ? small : big, ms);
            }
        }
        int frames = 0;
        const QList<CardList*> lists = panel.lists(dialog.get());
        const double worst = worstScrollFrameMs(lists, step, frames);
        // A reload that changes nothing, at the end of the list: no card is built again.
        const auto made = [&lists] {
            int sum = 0;
            for (const CardList* list : lists)
                sum += list->cardsMade();
            return sum;
        };
        QTest::qWait(100); // the cards around the view, built while idle
        const int madeBefore = made();
        QCoro::waitFor(panel.reload(dialog.get()));
        QCoreApplication::processEvents();
        const int rebuilt = made() - madeBefore;
        const bool sameLists = panel.lists(dialog.get()) == lists;
        dialog.reset();
        const double ratio = big / small;
        std::printf("%-10s first card painted: %6.1f ms with %d items, %6.1f ms with 50: %.2f "
                    "times (limit 3)\n",
                    panel.name, big, panel.bigCount, small, ratio);
        std::printf("%-10s scrolling through %d items: %d frames, worst %.2f ms CPU (limit 16)\n",
                    panel.name, panel.bigCount, frames, worst);
        std::printf("%-10s reload that changes nothing: %d cards built%s (limit 0)\n", panel.name,
                    rebuilt, sameLists ? "" : ", lists replaced");
        failed = failed || ratio > 3.0 || worst > 16.0 || rebuilt != 0 || !sameLists;
    }
    return failed ? 2 : 0;
}
