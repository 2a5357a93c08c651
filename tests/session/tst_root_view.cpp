/*
 * Drives the top-level view controller end to end against a fake tenant server: each test shows an
 * AppViewController, waits for start-up to hand over from the splash screen to the application
 * navigator, then checks which screen is on top and how deep the stack is. The shared fixture
 * builds the environment and server before each test and, on cleanup, fails if an API client
 * outlived the test. Accounts are upserted and the store reset before the controller starts, so
 * start-up finds them as a fresh process would. Files sent over the open-file method channel,
 * sign-ins made directly on the shared session, and a profile read late all reshape the
 * navigator's stack.
 */
#include "api/api_client.h"
#include "embedding/app_view_controller.h"
#include "login/login_screen.h"
#include "navigation/navigator.h"
#include "open_file_handler.h"
#include "platform/clock.h"
#include "preview/file_previewer_screen.h"
#include "session/account_store.h"
#include "session/app_state.h"
#include "splash_screen.h"
#include "support/client_environment.h"
#include "support/client_teardown.h"
#include "support/fake_device_api.h"
#include "support/fake_tenant_server.h"
#include "support/session_test_fixture.h"
#include "support/temp_preferences.h"
#include "workbench/top_bar_view.h"
#include "workbench/workbench_screen.h"

#include <QAction>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

using namespace torvane;
using namespace torvane::testing;

class RootViewTest : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void firstStartShowsLoginWithDefaultServer();
    void filesOpenedDuringSplashOpenAfterwardsInOrder();
    void signingInAndOutMovesBetweenScreens();
    void workspaceFollowsAProfileReadLate();

private:
    SessionTestFixture s_;
};

void RootViewTest::init() {
    QVERIFY(s_.setUp());
}

void RootViewTest::cleanup() {
    QVERIFY2(s_.tearDown(), "a client outlived the test");
}

void RootViewTest::firstStartShowsLoginWithDefaultServer() {
    AppViewController controller;
    controller.show();
    QVERIFY(controller.findChild<SplashScreen*>());
    // Polled rather than checked at once, since the navigator only appears after start-up
    // finishes, some time after show().
    QTRY_VERIFY(Navigator::application());
    auto* login = qobject_cast<LoginScreen*>(Navigator::application()->top());
    QVERIFY(login);
    QCOMPARE(login->serverText(), ApiClient::defaultServer());
    QCOMPARE(controller.window()->windowTitle(), QStringLiteral("澜序 · 企业数字员工"));
}

void RootViewTest::filesOpenedDuringSplashOpenAfterwardsInOrder() {
    // A remembered account whose profile answers slowly keeps the splash screen up.
    Account account;
    account.server = s_.server->serverUrl();
    account.token = s_.server->issueToken("star-mfg", "admin");
    account.userJson = Json{{"id", 1}, {"username", "admin"}};
    account.lastActiveAt = Clock::nowMs();
    QCoro::waitFor(AccountStore::upsert(account));
    AccountStore::resetForTests();
    // Every reply now waits 300 ms, so the profile read, and with it the splash screen, is still
    // running while the calls below are made.
    s_.server->setDefaultDelay(300);

    QTemporaryDir dir;
    const QString first = dir.filePath("报告.pdf");
    const QString second = dir.filePath("notes.md"); // shown as text: no conversion
    for (const QString& path : {first, second}) {
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("x");
    }

    AppViewController controller;
    controller.show();
    MethodChannel channel(controller.messenger(),
                          QString::fromLatin1(OpenFileHandler::kChannelName));
    QList<MethodResult> results;
    auto collect = [&](const MethodResult& r) { results.append(r); };
    channel.invokeMethod("openFile", first, collect);
    channel.invokeMethod("openFile", dir.path(), collect);              // a folder
    channel.invokeMethod("openFile", dir.filePath("missing"), collect); // does not exist
    channel.invokeMethod("openFile", QString(), collect);
    // Index 4 in the results below, and the only call answered with an error; the folder, the
    // missing path, the empty string and the unknown method all answer without one.
    channel.invokeMethod("openFile", 42, collect); // not text
    channel.invokeMethod("somethingElse", first, collect);
    channel.invokeMethod("openFile", second, collect);
    // All seven are answered before the splash screen goes, so the two valid files are held back
    // rather than opened now.
    QTRY_COMPARE(results.size(), 7);
    QVERIFY(controller.findChild<SplashScreen*>()); // still starting up
    for (int i = 0; i < results.size(); ++i)
        QCOMPARE(results[i].isError(), i == 4);

    QTRY_VERIFY(Navigator::application());
    Navigator* nav = Navigator::application();
    // Three screens: the workbench as home, then the two valid files in the order they were sent;
    // the folder, the missing path and the empty path add none.
    QTRY_COMPARE(nav->depth(), 3);
    QVERIFY(qobject_cast<WorkbenchScreen*>(nav->at(0)));
    auto* opened1 = qobject_cast<FilePreviewerScreen*>(nav->at(1));
    auto* opened2 = qobject_cast<FilePreviewerScreen*>(nav->at(2));
    QVERIFY(opened1 && opened2);
    QCOMPARE(opened1->params().title, QStringLiteral("报告.pdf"));
    QCOMPARE(opened1->params().localPath, first);
    QCOMPARE(opened2->params().localPath, second);

    // Once the frame shows, a file opens at once.
    channel.invokeMethod("openFile", first);
    // Opening the same file a second time pushes another previewer, so a file already on the stack
    // is not reused.
    QTRY_COMPARE(nav->depth(), 4);
}

void RootViewTest::signingInAndOutMovesBetweenScreens() {
    AppViewController controller;
    controller.show();
    QTRY_VERIFY(Navigator::application());
    Navigator* nav = Navigator::application();
    QVERIFY(qobject_cast<LoginScreen*>(nav->top()));
    // Signed in elsewhere (the login screen has its own tests): the session notifies, and the
    // root view, whose home is still the login screen, follows it.
    AppState& state = *AppState::shared();
    state.setServer(s_.server->serverUrl());
    QCoro::waitFor(state.login("star-mfg", "admin", "demo1234"));
    QTRY_VERIFY(qobject_cast<WorkbenchScreen*>(nav->top()));
    // Depth stays 1: the workbench replaces the login screen as home rather than being pushed
    // above it.
    QCOMPARE(nav->depth(), 1);

    // "退出登录" of the top bar's "更多" menu.
    auto* workbench = qobject_cast<WorkbenchScreen*>(nav->top());
    const QList<QAction*> entries = workbench->topBar()->moreMenu()->actions();
    const auto logout = std::find_if(entries.begin(), entries.end(), [](const QAction* entry) {
        // The entry is matched by its action data, not by its place in the menu or its label.
        return entry->data().toString() == QLatin1String("logout");
    });
    QVERIFY(logout != entries.end());
    QCOMPARE((*logout)->text(), QStringLiteral("🚪 退出登录"));
    (*logout)->trigger();
    QTRY_VERIFY(qobject_cast<LoginScreen*>(nav->top()));
    QCOMPARE(nav->depth(), 1);
    // Logging out of the only account removes it from the store, which is why the login screen
    // returns instead of another workbench.
    QVERIFY(AccountStore::getAccounts().isEmpty());
}

void RootViewTest::workspaceFollowsAProfileReadLate() {
    // A teacher's session remembered from before; the server is away when the client starts.
    FakeDeviceApi device(*s_.server);
    Account account;
    account.server = s_.server->serverUrl();
    account.token =
        s_.server->issueToken(QStringLiteral("bright-school"), QStringLiteral("teacher"));
    account.userJson = Json{{"id", 7}, {"username", "teacher"}, {"display_name", "陈老师"}};
    account.lastActiveAt = Clock::nowMs();
    QCoro::waitFor(AccountStore::upsert(account));
    AccountStore::resetForTests();
    // With the server closed, the profile read at start-up fails, and the workbench is built from
    // the stored account alone.
    s_.server->close();

    AppViewController controller;
    controller.show();
    QTRY_VERIFY(Navigator::application());
    QTRY_VERIFY(qobject_cast<WorkbenchScreen*>(Navigator::application()->top()));
    auto* workbench = qobject_cast<WorkbenchScreen*>(Navigator::application()->top());
    const auto* subtitle = workbench->topBar()->findChild<QLabel*>("userSubtitle");
    // Without an edition the subtitle falls back to the enterprise text, even though this account
    // belongs to an education tenant.
    QCOMPARE(subtitle->text(), QStringLiteral("企业数字员工 · 工作台")); // no edition read yet

    // Back: the channel opens, the profile is read, and the workbench becomes the tutoring one.
    QVERIFY(s_.server->reopen());
    // The wide timeout covers the device channel's reconnect period after the server reopens.
    QTRY_COMPARE_WITH_TIMEOUT(device.openChannels(), 1, 10000);
    QTRY_COMPARE(subtitle->text(), QStringLiteral("AI 学习辅导 · 工作台"));
    // The same workbench object stays on top: the edition change updates its subtitle in place
    // instead of pushing or replacing a screen.
    QCOMPARE(Navigator::application()->top(), workbench);
}

QTEST_MAIN(RootViewTest)
#include "tst_root_view.moc"
