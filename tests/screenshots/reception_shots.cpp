#include "reception_shots.h"

#include "shot_output.h"

#include "reception/reception_panel.h"
#include "reception/reception_panel_model.h"
#include "support/fake_panel_api.h"
#include "support/fake_workbench_session.h"

#include <QTest>

namespace torvane::testing {

bool isReceptionShot(const QString& name) {
    return name == QLatin1String("reception");
}

int receptionShot(const QString& name, const QString& out) {
    Q_UNUSED(name)
    WorkbenchSession session(1.0);
    FakePanelApi panelApi(session.server);
    panelApi.loadDemoData();
    ReceptionPanel panel(
        session.app->api, [] {}, QStringLiteral("王管理"));
    panel.resize(windowSize());
    panel.show();
    ReceptionPanelModel& model = panel.model();
    if (!QTest::qWaitFor([&] { return !model.items().isEmpty(); }, 10000))
        return 1;
    QCoro::waitFor(model.openSession(model.items().first()));
    if (model.messages().isEmpty())
        return 1;
    model.setDraft(
        QStringLiteral("陈先生您好，我是销售王管理。支持多工厂部署，稍后把方案发您邮箱。"));
    QTest::qWait(400);
    return deliver(panel, out);
}

} // namespace torvane::testing
