/*
 * Renders the reception desk from a fake server loaded with demo data; "reception-long" adds 30
 * long-named visitors copied from the first demo session. The panel is shown, and the code waits
 * up to 10 s for its queue to fill. It then opens the first item, checks that its transcript has
 * messages, and types a reply draft. After a 400 ms settle, the panel goes to the shot handler. A
 * result of 1 means the queue stayed empty or the opened session had no messages.
 */
#include "reception_shots.h"

#include "shot_output.h"

#include "reception/reception_panel.h"
#include "reception/reception_panel_model.h"
#include "support/fake_panel_api.h"
#include "support/fake_times.h"
#include "support/fake_workbench_session.h"

#include <QTest>

namespace torvane::testing {

bool isReceptionShot(const QString& name) {
    return name == QLatin1String("reception") || name == QLatin1String("reception-long");
}

int receptionShot(const QString& name, const QString& out) {
    WorkbenchSession session(1.0);
    FakePanelApi panelApi(session.server);
    panelApi.loadDemoData();
    if (name == QLatin1String("reception-long")) {
        // A busy day: more waiting visitors than the queue shows, with long names and titles.
        const Json first = panelApi.receptionSessions.first();
        // Each copy gets its own id and session id, 7000 through 7029, and an update time from
        // timeAgo(5) through timeAgo(34).
        for (int i = 0; i < 30; ++i) {
            Json visitor = first;
            visitor["id"] = std::to_string(7000 + i);
            visitor["session_id"] = "visitor-" + std::to_string(7000 + i);
            visitor["title"] = "官网咨询：MES 系统多工厂部署、私有化交付与三年运维服务的整体报价";
            visitor["visitor_name"] = "远航国际物流集团华东区域供应链数字化项目负责人陈先生";
            visitor["updated_at"] = timeAgo(5 + i);
            panelApi.receptionSessions.append(visitor);
        }
    }
    ReceptionPanel panel(
        session.app->api, [] {}, QStringLiteral("王管理"));
    panel.resize(windowSize());
    panel.show();
    ReceptionPanelModel& model = panel.model();
    if (!QTest::qWaitFor([&] { return !model.items().isEmpty(); }, 10000))
        return 1;
    // Blocks until the coroutine finishes opening the session, so the transcript can be checked
    // right after.
    QCoro::waitFor(model.openSession(model.items().first()));
    if (model.messages().isEmpty())
        return 1;
    model.setDraft(
        QStringLiteral("陈先生您好，我是销售王管理。支持多工厂部署，稍后把方案发您邮箱。"));
    QTest::qWait(400);
    return deliver(panel, out);
}

} // namespace torvane::testing
