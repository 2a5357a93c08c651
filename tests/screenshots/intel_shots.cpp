#include "intel_shots.h"

#include "intel/analyst_chat_layer.h"
#include "intel/analyst_chat_model.h"
#include "intel/intel_card_item.h"
#include "intel/intelligence_panel.h"
#include "intel/intelligence_panel_model.h"
#include "support/fake_panel_api.h"
#include "support/fake_workbench_session.h"

#include <QLabel>
#include <QTest>

#include <cstdio>

namespace torvane::testing {

bool isIntelShot(const QString& name) {
    return name == QLatin1String("intel") || name == QLatin1String("intel-detail") ||
           name == QLatin1String("intel-failed") || name == QLatin1String("analyst");
}

int intelShot(const QString& name, const QString& out) {
    WorkbenchSession session(1.0);
    FakePanelApi panelApi(session.server);
    panelApi.loadDemoData();
    IntelligencePanel panel(session.app->api, [] {});
    panel.resize(1100, 760);
    panel.show();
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
        chat.toggleChat();
        QCoro::waitFor(chat.sendQuestion(QStringLiteral("这周最需要关注什么？")));
        if (!QTest::qWaitFor([&] { return !chat.sending(); }, 10000))
            return 1;
    }
    QTest::qWait(300);
    if (!panel.grab().save(out))
        return 1;
    std::printf("%s\n", qPrintable(out));
    return 0;
}

} // namespace torvane::testing
