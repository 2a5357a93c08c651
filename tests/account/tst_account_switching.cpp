// Two accounts on two servers, moved between through the workbench's account sheet and its
// logout, against the system's real credential store: each server sees only its own token,
// and a logged-out token is gone from the store.

#include "account/account_sheet.h"
#include "login/login_screen.h"
#include "navigation/navigator.h"
#include "navigation/screens.h"
#include "platform/native_services.h"
#include "session/account_store.h"
#include "session/app_state.h"
#include "support/client_environment.h"
#include "support/client_teardown.h"
#include "support/fake_chat_api.h"
#include "support/fake_tenant_server.h"
#include "support/secret_service.h"
#include "support/temp_preferences.h"
#include "workbench/top_bar_view.h"
#include "workbench/workbench_screen.h"

#include <QCoreApplication>
#include <QMenu>
#include <QPointer>
#include <QPushButton>
#include <QTest>

using namespace torvane;
using namespace torvane::testing;

// Qt Test runs initTestCase once, then init, one test slot and cleanup for each test slot, so
// every member below is rebuilt per test except the keychain handle and its service name.
class AccountSwitchingTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();
    void tokensStayWithTheirServers();

private:
    WorkbenchScreen* shownWorkbench() const;
    // Waits for a fresh workbench of `server` whose lists have loaded.
    bool workbenchOf(const FakeTenantServer& server, const QPointer<WorkbenchScreen>& previous);
    // Looks through the shown workbench's top-bar "more" menu for the action whose data string
    // equals value and triggers it; if no entry matches, the current test fails.
    void triggerMenu(const QString& value);
    // The sheet has to be visible as soon as the menu action has run, because only a visible
    // AccountSheet among the shown workbench's children is returned; otherwise the result is null.
    AccountSheet* openSheet();
    // Blocks until the keychain read finishes; nullopt means the credential store holds no secret
    // under that id.
    std::optional<QString> storedToken(const QString& id);

    // The process id goes into the service name, so each test process reads and deletes only
    // entries under its own name.
    const QString service_ = QStringLiteral("torvane_desktop.tests.switching.%1")
                                 .arg(QCoreApplication::applicationPid());
    // The test's own handle on the same service that init hands to the application, used to read
    // tokens and to delete them in cleanup.
    KeychainCredentialStore keychain_{service_};
    std::unique_ptr<ClientEnvironment> env_;
    std::unique_ptr<TempPreferences> prefs_;
    std::unique_ptr<FakeTenantServer> a_;
    std::unique_ptr<FakeTenantServer> b_;
    std::unique_ptr<FakeChatApi> chatA_;
    std::unique_ptr<FakeChatApi> chatB_;
    std::unique_ptr<AppState> state_;
    std::unique_ptr<Navigator> nav_;
    // Ids of the accounts this test signed in, collected as soon as each login finishes so cleanup
    // removes their secrets even when a check fails later.
    QStringList ids_;
};

void AccountSwitchingTest::initTestCase() {
    // Every test here writes real secrets, so the whole case depends on a usable system secret
    // service.
    TORVANE_REQUIRE_SECRET_SERVICE();
}

void AccountSwitchingTest::init() {
    env_ = std::make_unique<ClientEnvironment>(0.1);
    prefs_ = std::make_unique<TempPreferences>();
    // Same service as keychain_, so a token the application saves is one that storedToken can
    // read.
    NativeServices::setCredentials(std::make_unique<KeychainCredentialStore>(service_));
    AccountStore::resetForTests();
    // Both servers load the same demo data, so the same tenant and password sign in on either;
    // each is checked to be listening before it is used.
    for (auto* server : {&a_, &b_}) {
        *server = std::make_unique<FakeTenantServer>();
        QVERIFY((*server)->listen());
        (*server)->loadDemoData();
    }
    // Each chat fake is attached to its own server so a workbench's chat calls get answers from
    // the server it belongs to.
    chatA_ = std::make_unique<FakeChatApi>(*a_);
    chatA_->loadDemoData();
    chatB_ = std::make_unique<FakeChatApi>(*b_);
    chatB_->loadDemoData();
    nav_ = std::make_unique<Navigator>();
    nav_->resize(1100, 760);
    nav_->show();
    // Registers the navigator as the application's, so screens opened by the sheet or the logout
    // can push and replace screens on it.
    Navigator::setApplication(nav_.get());
}

void AccountSwitchingTest::cleanup() {
    // The order matters. The navigator is unregistered before it is destroyed, screens and state
    // go before clients are settled, and secrets are removed before the servers go.
    Navigator::setApplication(nullptr);
    nav_.reset();
    state_.reset();
    // The settle result is kept and checked only at the end, because a failed QVERIFY returns from
    // cleanup and would skip the remaining teardown.
    const bool settled = settleClients();
    for (const QString& id : std::as_const(ids_))
        QCoro::waitFor(keychain_.deleteSecret(id));
    ids_.clear();
    chatA_.reset();
    chatB_.reset();
    a_.reset();
    b_.reset();
    AccountStore::resetForTests();
    prefs_.reset();
    env_.reset();
    QVERIFY2(settled, "a client outlived the test");
}

WorkbenchScreen* AccountSwitchingTest::shownWorkbench() const {
    return qobject_cast<WorkbenchScreen*>(nav_->top());
}

bool AccountSwitchingTest::workbenchOf(const FakeTenantServer& server,
                                       const QPointer<WorkbenchScreen>& previous) {
    // Polls for up to 10 s. A null previous accepts any shown workbench, and so does a previous
    // whose QPointer has gone null. The workbench also has to point the state at server, be
    // mounted and have finished loading its lists.
    return QTest::qWaitFor(
        [&] {
            WorkbenchScreen* shown = shownWorkbench();
            return shown && shown != previous && state_->server == server.serverUrl() &&
                   shown->state().mounted() && !shown->state().lists().listsLoading;
        },
        10000);
}

void AccountSwitchingTest::triggerMenu(const QString& value) {
    for (QAction* action : shownWorkbench()->topBar()->moreMenu()->actions()) {
        if (action->data().toString() == value) {
            action->trigger();
            return;
        }
    }
    QFAIL(qPrintable(QStringLiteral("no menu entry ") + value));
}

AccountSheet* AccountSwitchingTest::openSheet() {
    triggerMenu(QStringLiteral("switchAccount"));
    for (AccountSheet* sheet : shownWorkbench()->findChildren<AccountSheet*>()) {
        if (sheet->isVisible())
            return sheet;
    }
    return nullptr;
}

std::optional<QString> AccountSwitchingTest::storedToken(const QString& id) {
    return QCoro::waitFor(keychain_.readSecret(id));
}

namespace {

// The row of an account in the sheet.
QPushButton* rowOf(AccountSheet* sheet, const QString& id) {
    // Rows are found by the object name "accountRow" and told apart by their "accountId" property;
    // null if no row carries id.
    for (QPushButton* row : sheet->findChildren<QPushButton*>("accountRow")) {
        if (row->property("accountId").toString() == id)
            return row;
    }
    return nullptr;
}

// The bearer tokens a server was sent.
QSet<QString> tokensSeenBy(const FakeTenantServer& server) {
    QSet<QString> tokens;
    // Requests sent without an Authorization header add nothing, so the set holds only the full
    // header values, such as "Bearer " followed by a token.
    for (const RecordedRequest& request : server.requests()) {
        const QByteArray auth = request.header("Authorization");
        if (!auth.isEmpty())
            tokens.insert(QString::fromUtf8(auth));
    }
    return tokens;
}

} // namespace

void AccountSwitchingTest::tokensStayWithTheirServers() {
    state_ = std::make_unique<AppState>();
    // The state's init has to finish before setServer and login are used on it.
    QCoro::waitFor(state_->init());
    // Signed in on A; its workbench shows.
    state_->setServer(a_->serverUrl());
    QCoro::waitFor(state_->login(QStringLiteral("star-mfg"), QStringLiteral("admin"),
                                 QStringLiteral("demo1234")));
    const QString idA = AccountStore::activeId();
    const QString tokenA = *state_->token;
    ids_ << idA;
    nav_->push(screens::workbench(*state_));
    // nullptr as previous: any workbench of A counts.
    QVERIFY(workbenchOf(*a_, nullptr));

    // "添加账号": the login screen takes the workbench's place; signing in there on B (the
    // login screen applies its server first) adds the account and opens its workbench.
    AccountSheet* sheet = openSheet();
    QVERIFY(sheet);
    // With a single account the sheet shows its "noOtherAccounts" placeholder.
    QVERIFY(sheet->findChild<QWidget*>("noOtherAccounts"));
    QPointer<WorkbenchScreen> first = shownWorkbench();
    QTest::mouseClick(sheet->findChild<QPushButton*>("addAccount"), Qt::LeftButton);
    QTRY_VERIFY(qobject_cast<LoginScreen*>(nav_->top()));
    // QPointer turns null once the first workbench is destroyed, which shows that replacing it
    // with the login screen destroyed it.
    QTRY_VERIFY(!first); // the workbench went, its work with it
    state_->setServer(b_->serverUrl());
    QCoro::waitFor(state_->login(QStringLiteral("star-mfg"), QStringLiteral("lina"),
                                 QStringLiteral("demo1234")));
    const QString idB = AccountStore::activeId();
    const QString tokenB = *state_->token;
    ids_ << idB;
    // Distinct ids and tokens are what let the final header checks tell the two accounts apart.
    QVERIFY(idA != idB && tokenA != tokenB);
    // B's workbench takes the place of the login screen on top.
    nav_->replaceTop(screens::workbench(*state_));
    QVERIFY(workbenchOf(*b_, nullptr));

    // Back to A through the sheet, then to B again.
    for (const auto& [id, server] :
         {std::pair{idA, a_.get()}, std::pair{idB, b_.get()}, std::pair{idA, a_.get()}}) {
        QPointer<WorkbenchScreen> before = shownWorkbench();
        sheet = openSheet();
        QVERIFY(sheet);
        // Two accounts now, so the placeholder is gone.
        QVERIFY(!sheet->findChild<QWidget*>("noOtherAccounts"));
        QPushButton* row = rowOf(sheet, id);
        QVERIFY(row && row->isEnabled());
        QTest::mouseClick(row, Qt::LeftButton);
        // The new workbench must belong to the chosen server, and the one shown before the switch
        // must be destroyed.
        QVERIFY(workbenchOf(*server, before));
        QTRY_VERIFY(!before);
        QCOMPARE(AccountStore::activeId(), id);
    }
    QCOMPARE(state_->user->username, QStringLiteral("admin"));

    // Log out of A: its token leaves the credential store, B is adopted.
    QPointer<WorkbenchScreen> before = shownWorkbench();
    triggerMenu(QStringLiteral("logout"));
    // Logging out of the active account A leaves B, whose workbench replaces A's.
    QVERIFY(workbenchOf(*b_, before));
    QTRY_COMPARE(state_->user->username, QStringLiteral("lina"));
    QCOMPARE(storedToken(idA), std::nullopt);
    QCOMPARE(storedToken(idB), std::optional<QString>(tokenB));
    // Only B stays in the account store after the logout.
    QCOMPARE(AccountStore::getAccounts().size(), 1);

    // Each server was only ever sent its own token.
    QCOMPARE(tokensSeenBy(*a_), QSet<QString>{QStringLiteral("Bearer ") + tokenA});
    QCOMPARE(tokensSeenBy(*b_), QSet<QString>{QStringLiteral("Bearer ") + tokenB});
}

QTEST_MAIN(AccountSwitchingTest)
#include "tst_account_switching.moc"
