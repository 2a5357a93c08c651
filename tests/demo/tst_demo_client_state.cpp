/*
 * Checks the preferences a demo client is prepared with, and how a freshly started client acts on
 * them. rememberDemoServer or prepareDemoClient writes the preferences, then restart() discards
 * AccountStore's memory and reopens the preferences file, so the login screen sees only what was
 * persisted. Two tests sign in through the real login screen: the prepared server is prefilled
 * there, and afterwards the account list is checked. The other two tests compare the stored file
 * or preference values directly. Each test runs on a SessionTestFixture that init sets up and
 * cleanup tears down.
 */
#include "embedding/app_view_controller.h"
#include "login/login_screen.h"
#include "navigation/navigator.h"
#include "platform/clock.h"
#include "session/account_store.h"
#include "support/client_environment.h"
#include "support/client_teardown.h"
#include "support/demo_client_state.h"
#include "support/fake_chat_api.h"
#include "support/fake_education_api.h"
#include "support/fake_tenant_server.h"
#include "support/session_test_fixture.h"
#include "support/temp_preferences.h"
#include "workbench/conversation_list_view.h"
#include "workbench/workbench_screen.h"

#include <QLineEdit>
#include <QPushButton>
#include <QTest>

using namespace torvane;
using namespace torvane::testing;

class DemoClientStateTest : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void newcomerSignsInWithTenantUserAndPasswordOnly();
    void rememberedAccountsAreLeftAlone_data();
    void rememberedAccountsAreLeftAlone();
    void educationNewcomerSeesTheDemoTeacher();
    void demoGradeIsStoredWhenNoneIs_data();
    void demoGradeIsStoredWhenNoneIs();

private:
    // What the next start of the program finds: the file as written, nothing in memory.
    void restart();
    // Dereferences without a check, so the demo directory must hold this tenant and user.
    Json demoUser() const { return *s_.server->directory().user("star-mfg", "admin"); }

    SessionTestFixture s_;
};

void DemoClientStateTest::init() {
    QVERIFY(s_.setUp());
}

void DemoClientStateTest::cleanup() {
    QVERIFY2(s_.tearDown(), "a client outlived the test");
}

void DemoClientStateTest::restart() {
    AccountStore::resetForTests();
    s_.prefs->reopen();
}

void DemoClientStateTest::newcomerSignsInWithTenantUserAndPasswordOnly() {
    // Typed the way a script passes it; stored the way a sign-in stores it.
    QVERIFY(QCoro::waitFor(rememberDemoServer(s_.server->serverUrl() + "/", demoUser())));
    // Without this, the login screen could read accounts still cached in memory instead of the
    // file.
    restart();

    AppViewController controller;
    controller.show();
    // Polls until the controller has built the navigation root.
    QTRY_VERIFY(Navigator::application());
    auto* login = qobject_cast<LoginScreen*>(Navigator::application()->top());
    QVERIFY(login);
    QCOMPARE(login->serverText(), s_.server->serverUrl());
    // Only tenant, username and password are typed; the server field is left as prefilled, so
    // sign-in depends on the prepared record.
    for (auto [name, text] :
         {std::pair{"tenant", "star-mfg"}, {"username", "admin"}, {"password", "demo1234"}})
        QTest::keyClicks(login->findChild<QLineEdit*>(name), QString::fromUtf8(text));
    QTest::mouseClick(login->findChild<QPushButton*>("submit"), Qt::LeftButton);
    QTRY_VERIFY(qobject_cast<WorkbenchScreen*>(Navigator::application()->top()));

    // Exactly one login request: the prefilled form signs in on a single submit.
    QCOMPARE(s_.server->requestsTo("POST", "/torvane/api/auth/login").size(), 1);
    // The sign-in took the prepared record over: one account, now with its token.
    const QList<Account> accounts = AccountStore::getAccounts();
    // One account means the sign-in updated the prepared record rather than adding a second one
    // beside it.
    QCOMPARE(accounts.size(), 1);
    QCOMPARE(accounts.first().server, s_.server->serverUrl());
    QCOMPARE(accounts.first().token, s_.server->tokenFor("star-mfg", "admin"));
}

void DemoClientStateTest::rememberedAccountsAreLeftAlone_data() {
    // Covers two cases: a real account at another server, or a demo record already prepared for
    // this same server.
    QTest::addColumn<bool>("signedIn");
    QTest::newRow("signed in before") << true;
    QTest::newRow("prepared before") << false;
}

void DemoClientStateTest::rememberedAccountsAreLeftAlone() {
    QFETCH(bool, signedIn);
    if (signedIn) {
        Account account;
        account.server = QStringLiteral("https://tenant.example.com/torvane");
        account.token = QStringLiteral("token-of-lina");
        account.userJson = Json{{"id", 2}, {"username", "lina"}};
        account.lastActiveAt = Clock::nowMs();
        QCoro::waitFor(AccountStore::upsert(account));
    } else {
        QVERIFY(QCoro::waitFor(rememberDemoServer(s_.server->serverUrl(), demoUser())));
    }
    restart();
    // Captured after restart, so it is the on-disk text that the second call must leave untouched.
    const QString before = s_.prefs->fileText();

    // A false return means nothing was prepared, and identical file text proves nothing was
    // rewritten either.
    QVERIFY(!QCoro::waitFor(rememberDemoServer(s_.server->serverUrl(), demoUser())));
    QCOMPARE(s_.prefs->fileText(), before);
    QCOMPARE(AccountStore::getAccounts().size(), 1);
    QCOMPARE(AccountStore::getAccounts().first().server,
             signedIn ? QStringLiteral("https://tenant.example.com/torvane")
                      : s_.server->serverUrl());
}

// The education demo's teacher teaches 初二; the workbench's own default grade would hide it.
void DemoClientStateTest::educationNewcomerSeesTheDemoTeacher() {
    FakeChatApi chat(*s_.server);
    chat.loadDemoData();
    FakeEducationApi education(*s_.server);
    education.loadDemoData();
    education.addTeacherTo(chat);
    // Unlike rememberDemoServer, this takes only the server URL; it is what stores the demo grade
    // checked below.
    QCoro::waitFor(prepareDemoClient(s_.server->serverUrl()));
    restart();

    AppViewController controller;
    controller.show();
    QTRY_VERIFY(Navigator::application());
    auto* login = qobject_cast<LoginScreen*>(Navigator::application()->top());
    QVERIFY(login);
    QCOMPARE(login->serverText(), s_.server->serverUrl());
    for (auto [name, text] :
         {std::pair{"tenant", "bright-school"}, {"username", "teacher"}, {"password", "demo1234"}})
        QTest::keyClicks(login->findChild<QLineEdit*>(name), QString::fromUtf8(text));
    QTest::mouseClick(login->findChild<QPushButton*>("submit"), Qt::LeftButton);
    QTRY_VERIFY(qobject_cast<WorkbenchScreen*>(Navigator::application()->top()));
    auto* workbench = qobject_cast<WorkbenchScreen*>(Navigator::application()->top());
    // The grade and the list rows are read only after loading ends, so that a partial state is not
    // compared.
    QTRY_VERIFY(!workbench->state().lists().listsLoading);
    QCOMPARE(workbench->state().edu().grade, QString::fromUtf8(FakeEducationApi::kTeacherGrade));
    // rowOf is negative while the teacher is absent, so this waits until the teacher's row
    // appears.
    QTRY_VERIFY(workbench->conversationList()->rowOf(ConvKind::de, FakeEducationApi::kTeacherId) >=
                0);
}

void DemoClientStateTest::demoGradeIsStoredWhenNoneIs_data() {
    QTest::addColumn<QString>("before"); // empty: nothing stored
    QTest::addColumn<QString>("after");
    QTest::newRow("nothing chosen") << ""
                                    << "初二";
    QTest::newRow("chosen before") << "高三"
                                   << "高三";
}

void DemoClientStateTest::demoGradeIsStoredWhenNoneIs() {
    QFETCH(QString, before);
    QFETCH(QString, after);
    // An empty value writes nothing, leaving the key unset as in a new install.
    if (!before.isEmpty())
        s_.prefs->preferences().setString(QStringLiteral("wbGrade"), before);
    QCoro::waitFor(prepareDemoClient(s_.server->serverUrl()));
    restart();
    // prepareDemoClient fills the grade only when none is set, and keeps a chosen one.
    QCOMPARE(s_.prefs->preferences().getString(QStringLiteral("wbGrade")),
             std::optional<QString>(after));
}

QTEST_MAIN(DemoClientStateTest)
#include "tst_demo_client_state.moc"
