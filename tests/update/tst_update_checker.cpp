// The update check: version comparison, the published version file, the download target, and
// the banners of the login screen and the workbench against a fake published-files server.

#include "login/login_screen.h"
#include "session/app_state.h"
#include "support/client_environment.h"
#include "support/client_teardown.h"
#include "support/fake_tenant_server.h"
#include "support/fake_update_api.h"
#include "support/fake_workbench_session.h"
#include "support/signed_in_session.h"
#include "support/temp_preferences.h"
#include "ui/elided_text.h"
#include "update/update_banner.h"
#include "update/update_checker.h"
#include "update/update_links.h"
#include "workbench/top_bar_view.h"
#include "workbench/workbench_screen.h"

#include <QCoroTask>
#include <QDialog>
#include <QFontMetrics>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QToolButton>

using namespace torvane;
using namespace torvane::testing;

namespace {

const QString kVersionPath = QStringLiteral("/torvane/public/app_version.json");

qsizetype versionRequests(const FakeTenantServer& server) {
    return server.requestsTo("GET", kVersionPath).size();
}

// Blocks on the fake server until at least count GETs of the version file have arrived; a false
// result fails the calling QVERIFY, so later checks never read a banner before its request was
// sent.
bool waitForVersionRequests(FakeTenantServer& server, int count) {
    return server.waitForRequestsTo("GET", kVersionPath, count);
}

// Header names are compared in lower case, because HTTP header names are case-insensitive:
// "Authorization" and "AUTHORIZATION" both count as carrying one.
bool carriesAuthorization(const RecordedRequest& request) {
    for (const auto& [name, value] : request.headers) {
        if (name.toLower() == "authorization")
            return true;
    }
    return false;
}

// The running version and the published files, for one test.
struct UpdateWorld {
    // Points the update links at the fake server, fixes the running version to running, and
    // installs a recording URL launcher. timeScale shrinks the client's timers: at the default
    // 0.01 the check's 8 s limit becomes 80 ms, and at 1.0 it stays 8 s.
    explicit UpdateWorld(const QString& running, double timeScale = 0.01)
        : env(timeScale)
        , api(server) {
        // The server listens before its base URL is passed to UpdateLinks, so the checker's
        // requests reach this server.
        server.listen();
        UpdateLinks::setPublicBase(server.baseUrl());
        NativeServices::setVersion(std::make_unique<FixedVersionInfo>(running, "1"));
        auto recording = std::make_unique<RecordingUrlLauncher>();
        // The raw pointer is kept before the unique_ptr is moved into NativeServices, which holds
        // the launcher from then on.
        launcher = recording.get();
        NativeServices::setUrlLauncher(std::move(recording));
    }
    // Clears every global the constructor set, so the next test starts without this world's
    // version, launcher or base URL.
    ~UpdateWorld() {
        NativeServices::setUrlLauncher(nullptr);
        NativeServices::setVersion(nullptr);
        UpdateLinks::setPublicBase({});
    }
    // Runs one asynchronous check to completion through QCoro::waitFor, so a test reads its result
    // as a plain value.
    UpdateCheckResult check() { return QCoro::waitFor(UpdateChecker::check()); }

    ClientEnvironment env;
    FakeTenantServer server;
    // Declared after server, so server is already constructed when api is built from it; members
    // are built in declaration order.
    FakeUpdateApi api;
    // Non-owning; valid only while the recording launcher is still installed in NativeServices.
    RecordingUrlLauncher* launcher = nullptr;
};

} // namespace

class UpdateCheckerTest : public QObject {
    Q_OBJECT
private slots:
    void versionComparison_data();
    void versionComparison();
    void versionFileFields();
    void checkAnswers_data();
    void checkAnswers();
    void slowReplyIsNotNewer();
    void downloadTarget_data();
    void downloadTarget();
    void loginBanner_data();
    void loginBanner();
    void loginBannerAfterAFailedUpdate();
    void workbenchChecksAtStartAndEvery180s();
    void manualCheck();
};

// The rows fix how isNewer reads versions. Parts compare as numbers, so 1.3.10 beats 1.3.9. A "+"
// build suffix and any part past the third are ignored. A part that is not a number reads 0, so
// "v9.9.9" reads 0.9.9 and loses to 1.0.0, while "x.2" reads 0.2 and beats 0.1.0. Empty parts are
// dropped, so "1..4" reads 1.4 and beats 1.3.9.
void UpdateCheckerTest::versionComparison_data() {
    QTest::addColumn<QString>("running");
    QTest::addColumn<QString>("published");
    QTest::addColumn<bool>("newer");
    QTest::newRow("equal") << "1.3.9"
                           << "1.3.9" << false;
    QTest::newRow("newer minor") << "1.3.9"
                                 << "1.4.0" << true;
    QTest::newRow("newer patch, as numbers") << "1.3.9"
                                             << "1.3.10" << true;
    QTest::newRow("older") << "1.4.0"
                           << "1.3.9" << false;
    QTest::newRow("build suffix ignored") << "1.3.9"
                                          << "1.3.9+7" << false;
    QTest::newRow("two parts") << "1.9.9"
                               << "2.0" << true;
    QTest::newRow("longer version: fourth part ignored") << "1.3.9"
                                                         << "1.3.9.5" << false;
    QTest::newRow("garbage major reads 0") << "1.0.0"
                                           << "v9.9.9" << false;
    QTest::newRow("garbage against 0.x") << "0.1.0"
                                         << "x.2" << true;
    QTest::newRow("empty parts dropped") << "1.3.9"
                                         << "1..4" << true;
    QTest::newRow("all garbage") << "1.0.0"
                                 << "latest" << false;
}

void UpdateCheckerTest::versionComparison() {
    QFETCH(QString, running);
    QFETCH(QString, published);
    QFETCH(bool, newer);
    QCOMPARE(UpdateChecker::isNewer(running, published), newer);
}

// The numeric version 2.1 still comes back as the string "2.1", and downloadUrl is taken from the
// mac entry, not the windows one.
void UpdateCheckerTest::versionFileFields() {
    const Json file = Json::parse(R"({"version": 2.1, "notes": "修复若干问题",
        "mac": {"url": "https://downloads.example/torvane.zip"},
        "windows": {"url": "https://downloads.example/torvane.exe"},
        "downloadPage": "https://downloads.example/page"})");
    const AppVersionInfo info = AppVersionInfo::fromJson(file);
    QCOMPARE(info.version, QStringLiteral("2.1"));
    QCOMPARE(info.notes, std::optional<QString>(QStringLiteral("修复若干问题")));
    QCOMPARE(info.downloadUrl,
             std::optional<QString>(QStringLiteral("https://downloads.example/torvane.zip")));
    QCOMPARE(info.downloadPage,
             std::optional<QString>(QStringLiteral("https://downloads.example/page")));
    // "mac" that is not an object carries no package.
    const AppVersionInfo odd = AppVersionInfo::fromJson(Json::parse(R"({"mac": "x.zip"})"));
    // A file with no version field yields an empty version, and every optional stays unset.
    QVERIFY(odd.version.isEmpty());
    QVERIFY(!odd.downloadUrl && !odd.notes && !odd.downloadPage);
}

void UpdateCheckerTest::checkAnswers_data() {
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<bool>("newer");
    QTest::newRow("newer") << 200 << QByteArray(R"({"version":"1.4.0","notes":"n"})") << true;
    QTest::newRow("not newer") << 200 << QByteArray(R"({"version":"1.3.9"})") << false;
    QTest::newRow("500") << 500 << QByteArray(R"({"version":"9.0.0"})") << false;
    QTest::newRow("not JSON") << 200 << QByteArray("<html>9.0.0</html>") << false;
    QTest::newRow("array") << 200 << QByteArray(R"([{"version":"9.0.0"}])") << false;
    QTest::newRow("empty version") << 200 << QByteArray(R"({"version":""})") << false;
}

void UpdateCheckerTest::checkAnswers() {
    QFETCH(int, status);
    QFETCH(QByteArray, body);
    QFETCH(bool, newer);
    // The reply is immediate, so the 8 s limit gets 2 s here: the first row's transfer also
    // loads curl, which under a sanitizer on a loaded machine outlasted a limit of 80 ms.
    UpdateWorld world(QStringLiteral("1.3.9"), 0.25);
    world.api.setVersionReply(FakeResponse::raw(status, body));
    const UpdateCheckResult result = world.check();
    QCOMPARE(result.newer, newer);
    // info is filled exactly when newer is true, so either one tells whether there is an update.
    QCOMPARE(result.info.has_value(), newer);
    if (newer)
        QCOMPARE(result.info->version, QStringLiteral("1.4.0"));
    // Unauthenticated: no token goes to the hosted service.
    const QList<RecordedRequest> requests = world.server.requestsTo("GET", kVersionPath);
    // Exactly one request per check: a failure status is not retried.
    QCOMPARE(requests.size(), 1);
    QVERIFY(!carriesAuthorization(requests.first()));
}

void UpdateCheckerTest::slowReplyIsNotNewer() {
    UpdateWorld world(QStringLiteral("1.3.9"));
    // 8 s scaled to 80 ms; the reply comes after 2 s.
    world.api.setVersionReply(FakeResponse::json(200, Json{{"version", "2.0.0"}}).withDelay(2000));
    // A check that hits its time limit reports no update and no info, just as a failed reply does,
    // instead of waiting for the late 2.0.0.
    const UpdateCheckResult result = world.check();
    QVERIFY(!result.newer);
    QVERIFY(!result.info);
}

// openDownload prefers the package URL, then the published page, then UpdateLinks::downloadPage().
// A value whose scheme is not http or https is passed over as if it were absent.
void UpdateCheckerTest::downloadTarget_data() {
    QTest::addColumn<QString>("package");
    QTest::addColumn<QString>("page");
    QTest::addColumn<QString>("opened"); // "fixed": the built-in download page
    QTest::newRow("package") << "https://d.example/t.zip"
                             << "https://d.example/p"
                             << "https://d.example/t.zip";
    QTest::newRow("published page") << ""
                                    << "https://d.example/p"
                                    << "https://d.example/p";
    QTest::newRow("neither") << ""
                             << ""
                             << "fixed";
    QTest::newRow("package not http(s)") << "file:///etc/passwd"
                                         << ""
                                         << "fixed";
    QTest::newRow("page not http(s)") << ""
                                      << "javascript:alert(1)"
                                      << "fixed";
}

void UpdateCheckerTest::downloadTarget() {
    QFETCH(QString, package);
    QFETCH(QString, page);
    QFETCH(QString, opened);
    UpdateWorld world(QStringLiteral("1.0.0"));
    // The version is set and the other three fields start unset; an empty column leaves its field
    // unset.
    AppVersionInfo info{QStringLiteral("2.0.0"), std::nullopt, std::nullopt, std::nullopt};
    if (!package.isEmpty())
        info.downloadUrl = package;
    if (!page.isEmpty())
        info.downloadPage = page;
    UpdateChecker::openDownload(info);
    const QUrl expected =
        opened == QLatin1String("fixed") ? UpdateLinks::downloadPage() : QUrl(opened);
    // Each call opens exactly one URL through the launcher.
    QCOMPARE(world.launcher->opened, QList<QUrl>{expected});
}

// The banner shows only for a 200 reply with a newer version. Empty notes still show the banner
// but hide the notes line.
void UpdateCheckerTest::loginBanner_data() {
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("published");
    QTest::addColumn<QString>("notes");
    QTest::addColumn<bool>("shown");
    QTest::newRow("newer with notes") << 200 << "1.4.0"
                                      << "新增学情看板\n第二行" << true;
    QTest::newRow("newer, empty notes") << 200 << "1.4.0"
                                        << "" << true;
    QTest::newRow("not newer") << 200 << "1.3.9"
                               << "" << false;
    QTest::newRow("500") << 500 << "1.4.0"
                         << "" << false;
}

void UpdateCheckerTest::loginBanner() {
    QFETCH(int, status);
    QFETCH(QString, published);
    QFETCH(QString, notes);
    QFETCH(bool, shown);
    TempPreferences prefs;
    {
        // Unscaled: scaled, the check's 8 s limit is 80 ms, which a login screen built under
        // a loaded sanitizer run outlasts before its request is even sent.
        UpdateWorld world(QStringLiteral("1.3.9"), 1.0);
        // When the row has no notes, the key is left out of the body entirely rather than sent as
        // an empty string.
        Json body = {{"version", utf8(published)}};
        if (!notes.isEmpty())
            body["notes"] = utf8(notes);
        world.api.setVersionReply(FakeResponse::json(status, body));
        AppState app;
        LoginScreen login(app);
        login.resize(900, 800);
        login.show();
        // Waiting for the request first means the hidden-banner rows are judged only after the
        // reply could have arrived.
        QVERIFY(waitForVersionRequests(world.server, 1));
        UpdateBanner* banner = login.updateBanner();
        auto* notesLabel = banner->findChild<ElidedText*>("updateNotes");
        if (shown) {
            QTRY_VERIFY_WITH_TIMEOUT(banner->isVisible(), 15000);
            QCOMPARE(banner->text(), QStringLiteral("发现新版本 v1.4.0（macOS）"));
            QCOMPARE(notesLabel->isVisible(), !notes.isEmpty());
            if (!notes.isEmpty())
                QCOMPARE(notesLabel->text(), QStringLiteral("新增学情看板"));
        } else {
            // Nothing signals that a banner stays hidden, so the test waits a short while before
            // checking.
            QTest::qWait(100);
            QVERIFY(!banner->isVisible());
        }
    }
    // The inner scope has already destroyed the world and the login screen, so settleClients runs
    // with neither of them left.
    QVERIFY(settleClients());
}

void UpdateCheckerTest::loginBannerAfterAFailedUpdate() {
    // "立即更新" fails at once here (no package this system can verify, or none at all); the
    // error under the button must leave the box's texts their room in the 400 px card.
    TempPreferences prefs;
    {
        UpdateWorld world(QStringLiteral("1.3.9"), 1.0);
        world.api.setVersionReply(FakeResponse::json(
            200, Json{{"version", "1.4.0"},
                      {"notes", "新增学情看板、错题本导出为 PDF、作业批改支持手写识别，"
                                "并修复了若干在弱网下消息重复发送的问题"}}));
        AppState app;
        LoginScreen login(app);
        login.resize(900, 800);
        login.show();
        UpdateBanner* banner = login.updateBanner();
        QTRY_VERIFY_WITH_TIMEOUT(banner->isVisible(), 15000);
        auto* button = banner->findChild<QPushButton*>("updateButton");
        QTest::mouseClick(button, Qt::LeftButton);
        // The failure shows as the button's text turning to 手动下载.
        QTRY_COMPARE(button->text(), QStringLiteral("手动下载"));
        auto* error = banner->findChild<QLabel*>("updateError");
        QTRY_VERIFY(error->isVisible());
        QTest::qWait(50); // the layout settles
        auto* headline = banner->findChild<QLabel*>("updateHeadline");
        const QString text = QStringLiteral("发现新版本 v1.4.0（macOS）");
        QCOMPARE(banner->text(), text);
        // The headline whole, on one line; the notes on one line, cut with "…".
        const QFontMetrics metrics(headline->font());
        // The whole headline's advance width must fit the label's contents rect; on failure the
        // message prints both widths.
        QVERIFY2(metrics.horizontalAdvance(text) <= headline->contentsRect().width(),
                 qPrintable(QStringLiteral("%1 px for %2 px of text")
                                .arg(headline->contentsRect().width())
                                .arg(metrics.horizontalAdvance(text))));
        // A height equal to heightForWidth means the label is neither clipped nor padded, and a
        // height under two line spacings means the headline takes a single line.
        QCOMPARE(headline->height(), headline->heightForWidth(headline->width()));
        QVERIFY(headline->height() < 2 * metrics.lineSpacing());
        auto* notes = banner->findChild<ElidedText*>("updateNotes");
        QVERIFY(notes && notes->isVisible());
        QVERIFY(notes->isElided());
        // The notes label is exactly one line tall, with the rest of the text cut off.
        QCOMPARE(notes->height(), QFontMetrics(notes->font()).lineSpacing());
        // The error inside the box, under its texts, all of its lines.
        QCOMPARE(error->height(), error->heightForWidth(error->width()));
        // Taller than one line, so the error wraps and is shown in full rather than cut.
        QVERIFY(error->height() > QFontMetrics(error->font()).lineSpacing());
        const QRect errorAt(error->mapTo(banner, QPoint(0, 0)), error->size());
        QVERIFY(banner->rect().contains(errorAt));
        // The error's top edge, in banner coordinates, lies below the bottom edge of the notes.
        QVERIFY(errorAt.top() > notes->mapTo(banner, QPoint(0, notes->height())).y());
    }
    QVERIFY(settleClients());
}

void UpdateCheckerTest::workbenchChecksAtStartAndEvery180s() {
    // There is no UpdateWorld here, so the base URL and version are set by hand and cleared after
    // the screen's scope ends.
    WorkbenchSession s(0.002); // 180 s in 360 ms
    FakeUpdateApi api(s.server);
    UpdateLinks::setPublicBase(s.server.baseUrl());
    NativeServices::setVersion(std::make_unique<FixedVersionInfo>(QStringLiteral("1.3.9"), "1"));
    api.publishVersion(QStringLiteral("1.3.9"));
    {
        WorkbenchScreen screen;
        QVERIFY(showWorkbench(screen));
        UpdateBanner* banner = screen.updateBanner();
        // The first check runs when the workbench is shown, before any period has passed, and
        // finds the published 1.3.9 not newer.
        QVERIFY(waitForVersionRequests(s.server, 1));
        QVERIFY(!banner->isVisible());
        // Published later: the next periodic check finds it.
        api.publishVersion(QStringLiteral("1.4.0"), QStringLiteral("更稳定"));
        // The 5 s limit spans many 360 ms periods, so a later periodic check is sure to pick up
        // 1.4.0.
        QTRY_VERIFY_WITH_TIMEOUT(banner->isVisible(), 5000);
        QCOMPARE(banner->text(),
                 QStringLiteral("发现新版本 v1.4.0（macOS），建议更新以获得最新能力"));
        // "暂不提醒" also stops the silent check.
        QTest::mouseClick(banner->findChild<QToolButton*>("dismissUpdate"), Qt::LeftButton);
        // After the dismissal, the 900 ms wait covers two and a half periods of 360 ms, yet the
        // request count must not grow.
        const qsizetype seen = versionRequests(s.server);
        QTest::qWait(900);
        QCOMPARE(versionRequests(s.server), seen);
        QVERIFY(!banner->isVisible());
    }
    NativeServices::setVersion(nullptr);
    UpdateLinks::setPublicBase({});
}

// Drives the more menu's entry whose action data is "check_update", first against a failing
// server, then against a newer published version.
void UpdateCheckerTest::manualCheck() {
    WorkbenchSession s;
    FakeUpdateApi api(s.server);
    UpdateLinks::setPublicBase(s.server.baseUrl());
    NativeServices::setVersion(std::make_unique<FixedVersionInfo>(QStringLiteral("1.3.9"), "1"));
    auto recording = std::make_unique<RecordingUrlLauncher>();
    RecordingUrlLauncher* launcher = recording.get();
    NativeServices::setUrlLauncher(std::move(recording));
    {
        WorkbenchScreen screen;
        QVERIFY(showWorkbench(screen));
        auto* menu = screen.topBar()->findChild<QMenu*>("moreMenu");
        QAction* entry = nullptr;
        for (QAction* action : menu->actions()) {
            if (action->data().toString() == QLatin1String("check_update"))
                entry = action;
        }
        QVERIFY(entry);
        QCOMPARE(entry->text(), QStringLiteral("🔄 检查更新"));
        // A failed check says the version is current.
        api.setVersionReply(FakeResponse::json(500, Json::object()));
        QSignalSpy messages(&screen.state(), &WorkbenchScreenState::messageShown);
        entry->trigger();
        QTRY_COMPARE(messages.size(), 1);
        QCOMPARE(messages.first().first().toString(), QStringLiteral("✓ 已是最新版本"));
        QVERIFY(!screen.updateBanner()->isVisible());

        // Published with no notes and a package URL; the download button later opens that package.
        api.publishVersion(QStringLiteral("1.4.0"), {}, QStringLiteral("https://d.example/t.zip"));
        entry->trigger();
        QDialog* dialog = nullptr;
        QTRY_VERIFY((dialog = screen.findChild<QDialog*>("newVersionDialog")) != nullptr);
        QCOMPARE(dialog->findChild<QLabel*>("dialogTitle")->text(),
                 QStringLiteral("发现新版本 v1.4.0"));
        QCOMPARE(dialog->findChild<QLabel*>("dialogText")->text(),
                 QStringLiteral("有可用的新版本，是否立即下载？"));
        // The banner follows with the screen's next batch of changes.
        QTRY_VERIFY(screen.updateBanner()->isVisible());
        // Nothing opens while the dialog is showing; pressing its download button opens exactly
        // the package URL.
        QVERIFY(launcher->opened.isEmpty());
        QTest::mouseClick(dialog->findChild<QPushButton*>("download"), Qt::LeftButton);
        QCOMPARE(launcher->opened, QList<QUrl>{QUrl(QStringLiteral("https://d.example/t.zip"))});
    }
    NativeServices::setUrlLauncher(nullptr);
    NativeServices::setVersion(nullptr);
    UpdateLinks::setPublicBase({});
}

QTEST_MAIN(UpdateCheckerTest)
#include "tst_update_checker.moc"
