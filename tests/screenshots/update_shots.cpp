/*
 * Renders the update-banner screenshots. updateShot makes the app report version 1.3.9 while a
 * fake update API publishes 1.4.0, then renders the login or workbench scene and restores the
 * running version and link base afterwards. Each scene starts its own fake server, points
 * UpdateLinks at it, shows its window, waits for the banner and hands the widget to deliver. Any
 * wait that times out returns 1.
 */
#include "update_shots.h"

#include "shot_output.h"

#include "embedding/app_view_controller.h"
#include "navigation/navigator.h"
#include "platform/native_services.h"
#include "support/fake_update_api.h"
#include "support/fake_workbench_session.h"
#include "update/update_banner.h"
#include "update/update_links.h"
#include "workbench/workbench_screen.h"

#include <QPushButton>
#include <QTest>

namespace torvane::testing {

namespace {

void publishNewVersion(FakeUpdateApi& api) {
    api.publishVersion(QStringLiteral("1.4.0"),
                       QStringLiteral("新增学情看板与审批批量处理，修复若干已知问题"),
                       QStringLiteral("https://downloads.example/torvane-1.4.0-mac.zip"));
}

// After "立即更新" failed (always on Linux, where no package can be verified): the error shows
// in the box.
enum class Attempt { none, failed };

int loginShot(const QString& out, Attempt attempt) {
    FakeTenantServer server;
    if (!server.listen())
        return 1;
    FakeUpdateApi api(server);
    publishNewVersion(api);
    UpdateLinks::setPublicBase(server.baseUrl());
    AppViewController view;
    view.resize(windowSize());
    view.show();
    // With no timeout given, qWaitFor gives up after its default of five seconds.
    if (!QTest::qWaitFor([] { return Navigator::application() != nullptr; }))
        return 1;
    auto* banner = view.findChild<UpdateBanner*>();
    if (!banner || !QTest::qWaitFor([&] { return banner->isVisible(); }, 10000))
        return 1;
    if (attempt == Attempt::failed) {
        auto* button = banner->findChild<QPushButton*>(QStringLiteral("updateButton"));
        if (!button)
            return 1;
        button->click();
        // The button's text becomes "手动下载" once the attempt has failed, so that text marks the
        // error state.
        if (!QTest::qWaitFor([&] { return button->text() == QStringLiteral("手动下载"); }, 10000))
            return 1;
    }
    // A short pause lets the last layout paint before the capture.
    QTest::qWait(100);
    return deliver(view, out);
}

int workbenchShot(const QString& out) {
    WorkbenchSession session(1.0);
    FakeUpdateApi api(session.server);
    publishNewVersion(api);
    UpdateLinks::setPublicBase(session.server.baseUrl());
    WorkbenchScreen screen;
    screen.resize(windowSize());
    screen.show();
    if (!QTest::qWaitFor([&] { return screen.updateBanner()->isVisible(); }, 10000))
        return 1;
    QTest::qWait(300);
    return deliver(screen, out);
}

} // namespace

bool isUpdateShot(const QString& name) {
    return name == QLatin1String("login-update") || name == QLatin1String("login-update-failed") ||
           name == QLatin1String("workbench-update");
}

int updateShot(const QString& name, const QString& out) {
    const VersionInfo& running = NativeServices::version();
    // Keeps the running version and build number so they can be put back once the shot is done.
    auto restored = std::make_unique<FixedVersionInfo>(running.version(), running.buildNumber());
    // 1.3.9 is older than the 1.4.0 that the fake API publishes, which is what makes the banner
    // appear.
    NativeServices::setVersion(std::make_unique<FixedVersionInfo>(QStringLiteral("1.3.9"), "1"));
    // Any name other than the two login names renders the workbench scene; isUpdateShot is the
    // check for a known name.
    int result = 0;
    if (name == QLatin1String("login-update"))
        result = loginShot(out, Attempt::none);
    else if (name == QLatin1String("login-update-failed"))
        result = loginShot(out, Attempt::failed);
    else
        result = workbenchShot(out);
    // The fake server is gone by now, so its base must not stay set for later shots.
    UpdateLinks::setPublicBase({});
    // The screens rendered after it in the same process show the version that runs.
    NativeServices::setVersion(std::move(restored));
    return result;
}

} // namespace torvane::testing
