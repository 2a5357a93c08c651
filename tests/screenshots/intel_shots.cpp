/*
 * Renders the intelligence panel screenshots against the fake panel server's demo data. Each
 * variant first waits for the card list to fill, then changes one thing: it opens the first card's
 * detail, fails a quiet reload, asks the analyst chat a question, or scrolls to the last card. A
 * failed step returns 1; otherwise the result is whatever deliver returns. A name that matches no
 * variant gets the plain list.
 */
#include "intel_shots.h"

#include "shot_output.h"

#include "intel/analyst_chat_layer.h"
#include "intel/analyst_chat_model.h"
#include "intel/intel_card_item.h"
#include "intel/intelligence_panel.h"
#include "intel/intelligence_panel_model.h"
#include "panels/card_list.h"
#include "support/fake_panel_api.h"
#include "support/fake_workbench_session.h"

#include <QLabel>
#include <QScrollBar>
#include <QTest>

namespace torvane::testing {

bool isIntelShot(const QString& name) {
    return name == QLatin1String("intel") || name == QLatin1String("intel-detail") ||
           name == QLatin1String("intel-failed") || name == QLatin1String("analyst") ||
           name == QLatin1String("intel-end");
}

int intelShot(const QString& name, const QString& out) {
    WorkbenchSession session(1.0);
    FakePanelApi panelApi(session.server);
    panelApi.loadDemoData();
    IntelligencePanel panel(session.app->api, [] {});
    panel.resize(windowSize());
    panel.show();
    // Every variant needs loaded cards: the first card for the detail, and the last one for the
    // scroll.
    if (!QTest::qWaitFor([&] { return !panel.items().isEmpty(); }, 10000))
        return 1;
    if (name == QLatin1String("intel-detail")) {
        QCoro::waitFor(panel.model().open(panel.items().first()->card()));
        if (!panel.model().detail())
            return 1;
    }
    if (name == QLatin1String("intel-failed")) {
        // A proxy answers the next reload with its own page: the cards stay, the failure shows.
        session.server.on("GET", QStringLiteral("/api/intel/cards"), [](const RecordedRequest&) {
            return FakeResponse::text(200, "<html><body>Bad Gateway</body></html>");
        });
        QCoro::waitFor(panel.model().load(IntelligencePanelModel::Load::quiet));
        if (!panel.model().loadFailure())
            return 1;
    }
    if (name == QLatin1String("analyst")) {
        AnalystChatModel& chat = panel.analystChat().model();
        // The chat is opened before the question is sent, so its layer shows over the list.
        chat.toggleChat();
        QCoro::waitFor(chat.sendQuestion(QStringLiteral("这周最需要关注什么？")));
        // sendQuestion can finish before the answer's stream does; sending() going false marks the
        // end.
        if (!QTest::qWaitFor([&] { return !chat.sending(); }, 10000))
            return 1;
    }
    if (name == QLatin1String("intel-end")) {
        // The list scrolled to its end: the floating button stays over the last card.
        QTest::qWait(300);
        auto* list = panel.findChild<CardList*>();
        if (!list || !list->card(list->count() - 1))
            return 1;
        list->verticalScrollBar()->setValue(list->verticalScrollBar()->maximum());
    }
    QTest::qWait(300);
    return deliver(panel, out);
}

} // namespace torvane::testing
