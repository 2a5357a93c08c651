/*
 * Runs the login screen inside a real AppViewController against a FakeTenantServer. Before each
 * test, init builds a scaled client environment, temporary preferences, an emptied AccountStore, a
 * recording URL launcher and a listening server loaded with demo data. cleanup removes these in
 * reverse and fails the test if any client call outlived it. The helpers start, setServer and fill
 * drive the screen the way a user would: the server is set through the settings dialog, and each
 * field is cleared and then typed into. Each test then checks the screen's own state, the requests
 * the fake server recorded, the AccountStore and AppState.
 */
#include "embedding/app_view_controller.h"
#include "login/login_screen.h"
#include "login/server_settings_dialog.h"
#include "navigation/navigator.h"
#include "navigation/screens.h"
#include "session/account_store.h"
#include "session/app_state.h"
#include "support/client_environment.h"
#include "support/client_teardown.h"
#include "support/fake_tenant_server.h"
#include "support/held_replies.h"
#include "support/refused_port.h"
#include "support/temp_preferences.h"
#include "support/test_certificate.h"
#include "ui/spinner.h"
#include "ui/theme.h"
#include "update/update_links.h"
#include "workbench/workbench_screen.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStyle>
#include <QTest>
#include <QToolButton>

using namespace torvane;
using namespace torvane::testing;

// QtTest runs init before every slot and cleanup after it, so each test starts with its own
// server, preferences and account list. A slot ending in _data supplies the rows for the slot of
// the same name.
class LoginScreenTest : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void goodSignInStoresOneAccountAndMovesOn();
    void failuresShowTheirTextAndKeepTheInput_data();
    void failuresShowTheirTextAndKeepTheInput();
    void incompleteFormSendsNothing_data();
    void incompleteFormSendsNothing();
    void enterOnlySubmitsFromThePassword();
    void enterDuringASignInStartsAnother();
    void replacedSignInLeavesTheFormToTheNewerOne();
    void serverDialogPreviewsAndSavesTrimmedText();
    void secondServerNeverSeesTheFirstToken();
    void refusedNewTokenKeepsTheActiveAccount();
    void passwordMaskAndEye();
    void downloadLinkOpensTheDownloadPage();
    void formTextKeepsTheInterfaceFont();
    void typingGoesIntoTheFirstEmptyField();

private:
    // The root view with its navigator; returns the login screen on top.
    LoginScreen* start();
    // Returns null when the top screen is not a LoginScreen, for example once the workbench has
    // replaced it. Tests use this to see whether the form is still shown.
    LoginScreen* top() const { return qobject_cast<LoginScreen*>(Navigator::application()->top()); }
    void setServer(LoginScreen* login, const QString& text);
    void fill(LoginScreen* login, const QString& tenant, const QString& user,
              const QString& password);
    // Finds a field by object name ("tenant", "username" or "password"). A missing name gives
    // null, and the caller's next call on it would crash.
    QLineEdit* input(LoginScreen* login, const char* name) {
        return login->findChild<QLineEdit*>(name);
    }
    QPushButton* button(LoginScreen* login) { return login->findChild<QPushButton*>("submit"); }
    // Reads the label's text directly, so a test can compare what the user sees with what
    // errorText() reports.
    QString shownError(LoginScreen* login) {
        return login->findChild<QLabel*>("errorText")->text();
    }

    // These are created in init and released in cleanup in a set order. Member destruction order
    // is not relied on.
    std::unique_ptr<ClientEnvironment> env_;
    std::unique_ptr<TempPreferences> prefs_;
    std::unique_ptr<FakeTenantServer> server_;
    std::unique_ptr<AppViewController> app_;
    // Taken from the unique_ptr before it is moved into NativeServices, so tests can still read
    // which URLs were opened. It is not valid after cleanup replaces the launcher with nullptr.
    RecordingUrlLauncher* launcher_ = nullptr;
};

void LoginScreenTest::init() {
    // Scaled down, the transport's stall limit (30 s) is 600 ms: a sign-in on a loaded machine
    // (a sanitizer build beside other tests) is answered well within it. At a thousandth it was
    // 30 ms, and a sign-in answered later than that failed as a network error.
    env_ = std::make_unique<ClientEnvironment>(0.02);
    prefs_ = std::make_unique<TempPreferences>();
    // Empties the stored accounts before any screen exists, so every count in a test starts at
    // zero.
    AccountStore::resetForTests();
    auto launcher = std::make_unique<RecordingUrlLauncher>();
    launcher_ = launcher.get();
    NativeServices::setUrlLauncher(std::move(launcher));
    server_ = std::make_unique<FakeTenantServer>();
    // If the server cannot bind a port, the failure stops here, before any test body runs.
    QVERIFY(server_->listen());
    server_->loadDemoData();
}

void LoginScreenTest::cleanup() {
    // The app and its screens go first, so the sessions they own end their calls while the server
    // is still up to answer.
    app_.reset();
    // Calls left running fail once their session object is gone: they end here.
    const bool settled = settleClients();
    server_.reset();
    NativeServices::setUrlLauncher(nullptr);
    AccountStore::resetForTests();
    prefs_.reset();
    env_.reset();
    QVERIFY2(settled, "a client outlived the test");
}

// Shows the root view at 1100×800 and waits for the global navigator to appear. It returns null on
// timeout so every caller can QVERIFY the result.
LoginScreen* LoginScreenTest::start() {
    app_ = std::make_unique<AppViewController>();
    app_->resize(1100, 800);
    app_->show();
    if (!QTest::qWaitFor([] { return Navigator::application() != nullptr; }))
        return nullptr;
    return top();
}

// The dialog opens filled with the current server (see serverDialogPreviewsAndSavesTrimmedText),
// so its input is cleared before typing. Saving through the button is the only path that changes
// serverText.
void LoginScreenTest::setServer(LoginScreen* login, const QString& text) {
    QTest::mouseClick(login->findChild<QToolButton*>("serverSettings"), Qt::LeftButton);
    ServerSettingsDialog* dialog = login->serverDialog();
    QVERIFY(dialog && dialog->isVisible());
    dialog->input()->clear();
    QTest::keyClicks(dialog->input(), text);
    QTest::mouseClick(dialog->findChild<QPushButton*>("save"), Qt::LeftButton);
}

// Each field is cleared first, so a second fill replaces the earlier text instead of appending to
// it. replacedSignInLeavesTheFormToTheNewerOne relies on this.
void LoginScreenTest::fill(LoginScreen* login, const QString& tenant, const QString& user,
                           const QString& password) {
    for (auto [name, text] :
         {std::pair{"tenant", tenant}, {"username", user}, {"password", password}}) {
        input(login, name)->clear();
        QTest::keyClicks(input(login, name), text);
    }
}

// The tenant and username are typed with surrounding blanks, and the request body must carry them
// trimmed. The password is sent unchanged.
void LoginScreenTest::goodSignInStoresOneAccountAndMovesOn() {
    LoginScreen* login = start();
    QVERIFY(login);
    setServer(login, server_->serverUrl());
    fill(login, "  star-mfg ", " admin", "demo1234");
    QTest::mouseClick(button(login), Qt::LeftButton);
    QTRY_VERIFY(qobject_cast<WorkbenchScreen*>(Navigator::application()->top()));

    QCOMPARE(AccountStore::getAccounts().size(), 1);
    const auto sent = server_->requestsTo("POST", "/api/auth/login");
    QCOMPARE(sent.size(), 1);
    // requestsTo matched the API route, but the raw path the client sent has /torvane before it.
    QCOMPARE(sent[0].path, QStringLiteral("/torvane/api/auth/login"));
    // bodyKeys checks the key order and jsonText the exact serialized body. A reordered or extra
    // field fails either check.
    QCOMPARE(sent[0].bodyKeys(), (std::vector<std::string>{"tenantSlug", "username", "password"}));
    QCOMPARE(
        jsonText(*sent[0].json()),
        QStringLiteral(R"({"tenantSlug":"star-mfg","username":"admin","password":"demo1234"})"));
}

void LoginScreenTest::failuresShowTheirTextAndKeepTheInput_data() {
    QTest::addColumn<QString>("server"); // "" means the fake server; "untrusted": one over TLS
                                         // whose certificate the client does not trust
    QTest::addColumn<int>("status");     // 0: the fake's own login answers
    QTest::addColumn<QByteArray>("reply");
    QTest::addColumn<QString>("password");
    QTest::addColumn<QString>("expected");

    // Status 0 leaves the fake's own login handler in place, and it refuses the password "nope".
    QTest::newRow("wrong password")
        << QString() << 0 << QByteArray() << "nope" << QStringLiteral("账号或密码错误");
    QTest::newRow("name lookup fails")
        << QStringLiteral("http://nowhere.invalid:1") << 0 << QByteArray() << "demo1234"
        << QStringLiteral("登录失败：无法解析服务器地址，请检查网络连接与服务器地址是否正确");
    // refusedPort gives a local port with nothing listening on it, so the connection is refused
    // rather than timing out.
    QTest::newRow("connection refused")
        << QStringLiteral("http://127.0.0.1:%1").arg(refusedPort()) << 0 << QByteArray()
        << "demo1234" << QStringLiteral("登录失败：网络连接失败，请检查网络后重试");
    QTest::newRow("certificate refused")
        << QStringLiteral("untrusted") << 0 << QByteArray() << "demo1234"
        << QStringLiteral(
               "登录失败：服务器证书无法验证（不受信任、已过期或与地址不符），已拒绝连接");
    // The body's detail is not shown. The message carries only the HTTP status.
    QTest::newRow("server error") << QString() << 500 << QByteArray(R"({"detail":"db down"})")
                                  << "demo1234" << QStringLiteral("登录失败（HTTP 500）");
    // An HTML page answered with 200 is not API data, so the message points the user to the server
    // setting and shows ApiClient::defaultServer() as the expected form.
    QTest::newRow("unreadable reply")
        << QString() << 200 << QByteArray("<html><body>portal</body></html>") << "demo1234"
        << QStringLiteral(
               "服务器返回了非接口数据（HTTP 200）。通常是「服务器地址」填写有误，请点右上角 ⚙ "
               "检查：SaaS 应为 %1（不要带 /api、/auth 等后缀）")
               .arg(ApiClient::defaultServer());
    QTest::newRow("markup in the error stays text")
        << QString() << 403 << QByteArray(R"({"error":"<b>已停用</b><img src=x>"})") << "demo1234"
        << QStringLiteral("<b>已停用</b><img src=x>");
}

void LoginScreenTest::failuresShowTheirTextAndKeepTheInput() {
    QFETCH(QString, server);
    QFETCH(int, status);
    QFETCH(QByteArray, reply);
    QFETCH(QString, password);
    QFETCH(QString, expected);
    // A non-zero status replaces the login route with a handler that captures status and reply by
    // value. It returns them for every login POST.
    if (status)
        server_->on("POST", "/api/auth/login",
                    [=](const RecordedRequest&) { return FakeResponse::raw(status, reply); });
    FakeTenantServer tls;
    if (server == QLatin1String("untrusted")) {
        // The stall limit scaled as in init() could end a slow handshake before the
        // certificate is refused; nothing here is retried, so no wait is longer for it.
        Timing::setScale(0.2);
        const TestCertificate cert = TestCertificate::create(QStringLiteral("torvane.test"));
        QVERIFY2(cert.isValid(), qPrintable(cert.errorString()));
        QVERIFY(tls.listenTls(cert));
        tls.loadDemoData();
        // The name resolves to loopback and matches the certificate's name. The handshake can then
        // fail only because the client does not trust the certificate.
        env_->resolver->answers["torvane.test"] = {QHostAddress("127.0.0.1")};
        server = QStringLiteral("https://torvane.test:%1").arg(tls.port());
    }
    LoginScreen* login = start();
    QVERIFY(login);
    setServer(login, server.isEmpty() ? server_->serverUrl() : server);
    fill(login, "star-mfg", "admin", password);
    QTest::mouseClick(button(login), Qt::LeftButton);
    // Up to 15 s, for the TLS row. The other rows end as soon as loading stops.
    QTRY_VERIFY_WITH_TIMEOUT(!login->isLoading(), 15000);

    QCOMPARE(login->errorText(), expected);
    QCOMPARE(shownError(login), expected);
    // PlainText keeps the "markup" row from being rendered as rich text.
    QCOMPARE(login->findChild<QLabel*>("errorText")->textFormat(), Qt::PlainText);
    QVERIFY(login->findChild<QWidget*>("errorBox")->isVisible());
    QCOMPARE(input(login, "tenant")->text(), QStringLiteral("star-mfg"));
    QCOMPARE(input(login, "username")->text(), QStringLiteral("admin"));
    QCOMPARE(input(login, "password")->text(), password);
    QVERIFY(button(login)->isEnabled());
    QCOMPARE(top(), login); // still on the login screen
    QVERIFY(AccountStore::getAccounts().isEmpty());
    // The certificate refusal must happen before any request reaches the TLS server.
    QVERIFY(tls.requests().isEmpty());
}

void LoginScreenTest::incompleteFormSendsNothing_data() {
    QTest::addColumn<QString>("tenant");
    QTest::addColumn<QString>("user");
    QTest::addColumn<QString>("password");
    // Tenant and user made only of blanks count as missing. The password is blank only when it is
    // empty, as enterOnlySubmitsFromThePassword shows.
    QTest::newRow("blank tenant") << "   "
                                  << "admin"
                                  << "demo1234";
    QTest::newRow("blank user") << "star-mfg"
                                << " "
                                << "demo1234";
    QTest::newRow("empty password") << "star-mfg"
                                    << "admin"
                                    << "";
}

void LoginScreenTest::incompleteFormSendsNothing() {
    QFETCH(QString, tenant);
    QFETCH(QString, user);
    QFETCH(QString, password);
    LoginScreen* login = start();
    QVERIFY(login);
    setServer(login, server_->serverUrl());
    fill(login, tenant, user, password);
    QTest::mouseClick(button(login), Qt::LeftButton);
    // Validation runs at the click itself, with no wait, and loading never starts.
    QCOMPARE(shownError(login), QStringLiteral("请填写团队标识、账号与密码"));
    QVERIFY(!login->isLoading());
    // The 50 ms gives any request that did start time to reach the server before the empty list is
    // checked.
    QTest::qWait(50);
    QVERIFY(server_->requests().isEmpty());
}

void LoginScreenTest::enterOnlySubmitsFromThePassword() {
    LoginScreen* login = start();
    QVERIFY(login);
    setServer(login, server_->serverUrl());
    // The password is blanks only, so it passes the empty check but the fake's login still refuses
    // it. That gives a short, failed round trip.
    fill(login, "star-mfg", "admin", "   "); // a password of blanks is sent as it is
    // Both Return and Enter are tried on the first two fields. Neither starts a sign-in.
    QTest::keyClick(input(login, "tenant"), Qt::Key_Return);
    QTest::keyClick(input(login, "username"), Qt::Key_Enter);
    QVERIFY(!login->isLoading());
    QTest::keyClick(input(login, "password"), Qt::Key_Return);
    QVERIFY(login->isLoading());
    QVERIFY(server_->waitForRequestsTo("POST", "/api/auth/login", 1));
    QCOMPARE(jsonText((*server_->requests().first().json())["password"]),
             QStringLiteral("\"   \""));
    QTRY_VERIFY(!login->isLoading());
    QCOMPARE(shownError(login), QStringLiteral("账号或密码错误"));
    // Exactly one POST, so the Return keys in the other fields queued nothing for later.
    QCOMPARE(server_->requestsTo("POST", "/api/auth/login").size(), 1);
}

void LoginScreenTest::enterDuringASignInStartsAnother() {
    // Sign-ins answered late, yet well within the transport's stall limit.
    server_->setDefaultDelay(300);
    LoginScreen* login = start();
    QVERIFY(login);
    setServer(login, server_->serverUrl());
    fill(login, "star-mfg", "admin", "demo1234");
    QTest::keyClick(input(login, "password"), Qt::Key_Return);
    QVERIFY(login->isLoading());
    QVERIFY(!button(login)->isEnabled());
    // While loading, the button loses its text and a Spinner takes its place.
    QVERIFY(button(login)->text().isEmpty());
    QVERIFY(login->findChild<Spinner*>()->isVisible());
    QTest::mouseClick(button(login), Qt::LeftButton); // the disabled button does nothing
    // (the second sign-in cancels the first one's request: it must have reached the server)
    QVERIFY(server_->waitForRequestsTo("POST", "/api/auth/login", 1));
    QTest::keyClick(input(login, "password"), Qt::Key_Return);
    QVERIFY(server_->waitForRequestsTo("POST", "/api/auth/login", 2));
    QTRY_VERIFY(qobject_cast<WorkbenchScreen*>(Navigator::application()->top()));
    // Two requests: one for each Enter. The click on the disabled button added none.
    QCOMPARE(server_->requestsTo("POST", "/api/auth/login").size(), 2);
    QCOMPARE(AccountStore::getAccounts().size(), 1); // same identity: one entry
}

// The first sign-in's reply comes after a second one (Enter again, with a mistyped password)
// has failed: the form keeps the second's error, and nothing is signed in.
void LoginScreenTest::replacedSignInLeavesTheFormToTheNewerOne() {
    // Only replies to requests whose password is "demo1234" are held. Each one is answered later
    // from the directory's normal login, and every other request is answered at once.
    HeldReplies held(*server_);
    held.hold(
        "POST", "/api/auth/login",
        [this](const RecordedRequest& r) { return server_->directory().login(r); },
        [](const RecordedRequest& r) { return textAt(*r.json(), "password") == "demo1234"; });
    LoginScreen* login = start();
    QVERIFY(login);
    setServer(login, server_->serverUrl());
    fill(login, "star-mfg", "admin", "demo1234");
    QTest::keyClick(input(login, "password"), Qt::Key_Return);
    // The first sign-in must be held at the server before the second one starts, or the order
    // under test would not arise.
    QTRY_COMPARE(held.pending(), 1);
    fill(login, "star-mfg", "admin", "demo12345");
    QTest::keyClick(input(login, "password"), Qt::Key_Return);
    QTRY_VERIFY(!login->isLoading());
    QCOMPARE(shownError(login), QStringLiteral("账号或密码错误"));

    std::shared_ptr<FakeStream> firstReply = server_->lastStream();
    held.releaseAll();
    QTRY_VERIFY(!firstReply->isOpen());
    // Were the first sign-in taken, it would read the profile, store the account and move on.
    QVERIFY(!QTest::qWaitFor(
        [&] { return top() != login || !AccountStore::getAccounts().isEmpty(); }, 300));
    QCOMPARE(shownError(login), QStringLiteral("账号或密码错误"));
    QVERIFY(!login->isLoading());
    QVERIFY(AccountStore::getAccounts().isEmpty());
    QVERIFY(!AppState::shared()->token);
    // No profile request was made, so the first reply was dropped before the step that follows a
    // successful login.
    QVERIFY(server_->requestsTo("GET", "/api/auth/me").isEmpty());
}

void LoginScreenTest::serverDialogPreviewsAndSavesTrimmedText() {
    LoginScreen* login = start();
    QVERIFY(login);
    QCOMPARE(login->serverText(), ApiClient::defaultServer());

    QTest::mouseClick(login->findChild<QToolButton*>("serverSettings"), Qt::LeftButton);
    ServerSettingsDialog* dialog = login->serverDialog();
    QVERIFY(dialog);
    QCOMPARE(dialog->input()->text(), ApiClient::defaultServer());
    dialog->input()->clear();
    // With the input empty, the preview falls back to the default server.
    QCOMPARE(dialog->preview()->text(), QStringLiteral("实际使用：") + ApiClient::defaultServer());
    QTest::keyClicks(dialog->input(), QStringLiteral("  127.0.0.1:%1/api/ ").arg(server_->port()));
    QCOMPARE(dialog->preview()->text(),
             QStringLiteral("实际使用：https://127.0.0.1:%1/torvane").arg(server_->port()));
    QTest::keyClick(dialog, Qt::Key_Escape); // closing another way changes nothing
    QTRY_VERIFY(!login->serverDialog());
    QCOMPARE(login->serverText(), ApiClient::defaultServer());

    setServer(login, QStringLiteral("  http://127.0.0.1:%1/api/ ").arg(server_->port()));
    // Saving trims the blanks only. The /api/ suffix stays in the screen's text and is normalized
    // later.
    QCOMPARE(login->serverText(), QStringLiteral("http://127.0.0.1:%1/api/").arg(server_->port()));
    QCOMPARE(AppState::shared()->server, ApiClient::defaultServer()); // applied only at sign-in
    fill(login, "star-mfg", "admin", "demo1234");
    QTest::mouseClick(button(login), Qt::LeftButton);
    QTRY_VERIFY(qobject_cast<WorkbenchScreen*>(Navigator::application()->top()));
    // After sign-in, AppState holds the normalized address, which equals serverUrl() even though
    // the typed text ended in /api/.
    QCOMPARE(AppState::shared()->server, server_->serverUrl());
    QCOMPARE(server_->requestsTo("POST", "/api/auth/login").first().path,
             QStringLiteral("/torvane/api/auth/login"));

    // A fresh login screen shows the server now in use.
    Navigator::application()->replaceTop(screens::login(*AppState::shared()));
    QCOMPARE(top()->serverText(), server_->serverUrl());
}

void LoginScreenTest::typingGoesIntoTheFirstEmptyField() {
    LoginScreen* login = start();
    QVERIFY(login);
    // Focus checks need an active window, because focusWidget stays null or stale while the window
    // is inactive.
    app_->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(app_.get()));
    // Returns the first field with no text, in form order. When all three are filled, it returns
    // the password field.
    const auto firstEmpty = [this](LoginScreen* screen) {
        for (const char* name : {"tenant", "username", "password"}) {
            if (input(screen, name)->text().isEmpty())
                return input(screen, name);
        }
        return input(screen, "password");
    };
    QTRY_COMPARE(QApplication::focusWidget(), firstEmpty(login));
    setServer(login, server_->serverUrl());
    fill(login, "star-mfg", "admin", "demo1234");
    QTest::mouseClick(button(login), Qt::LeftButton);
    QTRY_VERIFY(qobject_cast<WorkbenchScreen*>(Navigator::application()->top()));
    // "添加账号" puts a fresh form in the workbench's place, whose focus went with it.
    Navigator::application()->replaceTop(screens::login(*AppState::shared()));
    LoginScreen* added = top();
    QVERIFY(added);
    app_->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(app_.get()));
    QTRY_COMPARE(QApplication::focusWidget(), firstEmpty(added));
    QLineEdit* field = firstEmpty(added);
    QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("abc"));
    QCOMPARE(field->text(), QStringLiteral("abc"));
}

void LoginScreenTest::secondServerNeverSeesTheFirstToken() {
    // A second server with the same demo data, local to this test. The first session's token must
    // never reach it.
    FakeTenantServer second;
    QVERIFY(second.listen());
    second.loadDemoData();
    LoginScreen* login = start();
    QVERIFY(login);
    setServer(login, server_->serverUrl());
    fill(login, "star-mfg", "admin", "demo1234");
    QTest::mouseClick(button(login), Qt::LeftButton);
    QTRY_VERIFY(qobject_cast<WorkbenchScreen*>(Navigator::application()->top()));
    const QString firstToken = *AppState::shared()->token;

    // "Add account": a new login screen over the signed-in session, another server.
    Navigator::application()->replaceTop(screens::login(*AppState::shared()));
    login = top();
    setServer(login, second.serverUrl());
    fill(login, "star-mfg", "lina", "demo1234");
    QTest::mouseClick(button(login), Qt::LeftButton);
    QTRY_VERIFY(qobject_cast<WorkbenchScreen*>(Navigator::application()->top()));
    // At least the login and one later call, so the header check below covers requests made after
    // sign-in.
    QVERIFY(second.requests().size() >= 2);
    for (const RecordedRequest& r : second.requests())
        QVERIFY2(!r.header("Authorization").contains(firstToken.toUtf8()), r.rawTarget.constData());
    // Different server and user give two stored accounts, unlike the single entry when the same
    // identity signs in twice.
    QCOMPARE(AccountStore::getAccounts().size(), 2);
}

void LoginScreenTest::refusedNewTokenKeepsTheActiveAccount() {
    LoginScreen* login = start();
    QVERIFY(login);
    setServer(login, server_->serverUrl());
    fill(login, "star-mfg", "admin", "demo1234");
    QTest::mouseClick(button(login), Qt::LeftButton);
    QTRY_VERIFY(qobject_cast<WorkbenchScreen*>(Navigator::application()->top()));
    const QString adminToken = *AppState::shared()->token;

    // The next sign-in gets a token that the profile call refuses at once.
    server_->on("GET", "/api/auth/me", [this, adminToken](const RecordedRequest& r) {
        if (r.header("Authorization") == "Bearer " + adminToken.toUtf8())
            return FakeResponse::json(200, Json{{"user", {{"id", 1}, {"username", "admin"}}}});
        return FakeResponse::json(401, Json{{"error", "令牌无效"}});
    });
    Navigator::application()->replaceTop(screens::login(*AppState::shared()));
    // A QPointer becomes null if the screen is deleted, so the wait below and the check after it
    // cannot touch a freed widget.
    QPointer<LoginScreen> second = top();
    fill(second, "star-mfg", "lina", "demo1234");
    QTest::mouseClick(button(second), Qt::LeftButton);
    QTRY_VERIFY(!second || !second->isLoading());
    QVERIFY2(second, "the screen was replaced: the active session was logged out");
    QCOMPARE(shownError(second), QStringLiteral("登录已失效，请重新登录"));
    QTest::qWait(50); // a logout, were one started, would have run by now
    QCOMPARE(AccountStore::getAccounts().size(), 1);
    // The active token is still the admin's. The refused token was never put in its place.
    QCOMPARE(AppState::shared()->token, std::optional<QString>(adminToken));
    QCOMPARE(top(), second.data());
}

void LoginScreenTest::passwordMaskAndEye() {
    LoginScreen* login = start();
    QVERIFY(login);
    QLineEdit* password = input(login, "password");
    // The style is asked about this widget, so whatever style it actually uses decides the mask
    // character being compared.
    QCOMPARE(password->style()->styleHint(QStyle::SH_LineEdit_PasswordCharacter, nullptr, password),
             0x2022);
    QCOMPARE(password->echoMode(), QLineEdit::Password);
    // The eye is a QAction on the line edit, found by name. Each trigger flips the echo mode.
    QAction* eye = password->findChild<QAction*>("togglePassword");
    QVERIFY(eye);
    eye->trigger();
    QCOMPARE(password->echoMode(), QLineEdit::Normal);
    eye->trigger();
    QCOMPARE(password->echoMode(), QLineEdit::Password);
}

void LoginScreenTest::downloadLinkOpensTheDownloadPage() {
    LoginScreen* login = start();
    QVERIFY(login);
    QTest::mouseClick(login->findChild<QPushButton*>("downloadApp"), Qt::LeftButton);
    // The launcher recorded exactly one URL, the download page.
    QCOMPARE(launcher_->opened, QList<QUrl>{UpdateLinks::downloadPage()});
    QVERIFY(UpdateLinks::downloadPage().toString().endsWith(
        QStringLiteral("/torvane/public/torvane-app-download.html")));
}

void LoginScreenTest::formTextKeepsTheInterfaceFont() {
    // Sizes written into these widgets' style sheets replaced the interface font with the
    // application's default one, whose Chinese fallback here draws Japanese glyph forms.
    LoginScreen* login = start();
    QVERIFY(login);
    // Submitting the empty form makes the error box visible. errorText is then among the widgets
    // that must be visible below.
    button(login)->click(); // an empty form: the error box shows
    QTRY_VERIFY(login->findChild<QLabel*>("errorText")->isVisible());
    struct Case {
        const char* name;
        int pixelSize;
        QFont::Weight weight;
    };
    QStringList wrong;
    // Each named widget is compared with theme::font for its size and weight on family list, pixel
    // size and weight. Every mismatch is collected so one run reports them all.
    for (const Case& c :
         {Case{"tenant", 14, QFont::Normal}, Case{"username", 14, QFont::Normal},
          Case{"password", 14, QFont::Normal}, Case{"errorText", 13, QFont::Normal},
          Case{"submit", 16, QFont::DemiBold}, Case{"downloadApp", 14, QFont::DemiBold},
          Case{"downloadNote", 12, QFont::Normal}}) {
        auto* widget = login->findChild<QWidget*>(c.name);
        QVERIFY2(widget && widget->isVisible(), c.name);
        const QFont wanted = theme::font(c.pixelSize, c.weight);
        const QFont shown = widget->font();
        if (shown.families() != wanted.families() || shown.pixelSize() != wanted.pixelSize() ||
            shown.weight() != wanted.weight())
            wrong << QStringLiteral("%1: %2").arg(QLatin1String(c.name), shown.toString());
    }
    QVERIFY2(wrong.isEmpty(), qPrintable(wrong.join(QStringLiteral("; "))));
}

// QTEST_MAIN supplies main(). The .moc include is needed because the Q_OBJECT class is declared in
// this .cpp file.
QTEST_MAIN(LoginScreenTest)
#include "tst_login_screen.moc"
