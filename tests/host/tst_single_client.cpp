// The desktop program as a user starts it, several times in one session: one client per user,
// to which later starts hand the files they were asked to open.

#include "platform/native_services.h"
#include "session/account_store.h"
#include "support/demo_ids.h"
#include "support/fake_chat_api.h"
#include "support/fake_device_api.h"
#include "support/fake_tenant_server.h"
#include "support/secret_service.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QSysInfo>
#include <QTemporaryDir>
#include <QTest>

#include <memory>
#include <vector>

using namespace torvane;
using namespace torvane::testing;

namespace {

constexpr int kStartTimeoutMs = 90000; // the sanitizer build on a busy machine

// One user's session: the fake tenant server, a remembered account signed in to it, and the
// folders of that user (home, settings, runtime folder), private to this test.
class UserSession {
public:
    UserSession()
        : chat_(server_)
        , device_(server_) {
        server_.loadDemoData();
        chat_.loadDemoData();
        for (const char* name : {"home", "config", "data", "cache", "run", "tmp", "files"})
            QDir(root_.path()).mkpath(QLatin1String(name));
        QFile::setPermissions(path("run"), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }

    ~UserSession() {
        for (QProcess* process : processes_)
            if (process->state() != QProcess::NotRunning) {
                process->kill();
                process->waitForFinished();
            }
        if (!accountId_.isEmpty())
            QCoro::waitFor(AccountStore::remove(accountId_)); // its token leaves the keyring
    }

    bool start() {
        if (!root_.isValid() || !server_.listen())
            return false;
        // The account the client restores, its token in the real credential store.
        NativeServices::setPreferences(std::make_unique<SettingsPreferenceStore>(
            path("config") + QStringLiteral("/Torvane/torvane_desktop.conf")));
        NativeServices::setCredentials(
            std::make_unique<KeychainCredentialStore>(NativeServices::kCredentialService));
        AccountStore::resetForTests();
        QCoro::waitFor(AccountStore::init());
        Account account;
        account.server = server_.serverUrl();
        account.token = server_.issueToken(QStringLiteral("star-mfg"), QStringLiteral("admin"));
        account.userJson = Json{{"id", demo::kAdminWang},
                                {"username", "admin"},
                                {"display_name", "王管理"},
                                {"role", "admin"}};
        account.lastActiveAt = QDateTime::currentMSecsSinceEpoch();
        QCoro::waitFor(AccountStore::upsert(account));
        const std::optional<Account> stored = AccountStore::getActiveAccount();
        accountId_ = stored ? stored->id : QString();
        return stored.has_value();
    }

    QString path(const char* name) const { return root_.filePath(QLatin1String(name)); }
    QString socketPath() const { return path("run") + QStringLiteral("/torvane_desktop.socket"); }

    // A file to open, in the session's file folder.
    QString file(const QString& name) const {
        const QString filePath = path("files") + QLatin1Char('/') + name;
        QFile f(filePath);
        if (f.open(QIODevice::WriteOnly))
            f.write("# " + name.toUtf8() + '\n');
        return filePath;
    }

    // Starts the desktop program with `arguments`, from `workingDirectory`; without a runtime
    // folder when `runtimeFolder` is false.
    QProcess* launch(const QStringList& arguments, const QString& workingDirectory,
                     bool runtimeFolder = true) {
        auto* process = new QProcess(&owner_);
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("HOME"), path("home"));
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), path("config"));
        env.insert(QStringLiteral("XDG_DATA_HOME"), path("data"));
        env.insert(QStringLiteral("XDG_CACHE_HOME"), path("cache"));
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), path("run"));
        if (!runtimeFolder)
            env.remove(QStringLiteral("XDG_RUNTIME_DIR"));
        env.remove(QStringLiteral("XDG_STATE_HOME"));
        env.insert(QStringLiteral("TMPDIR"), path("tmp"));
        env.insert(QStringLiteral("QT_LOGGING_RULES"),
                   QStringLiteral("torvane.preview.debug=true;torvane.host.debug=true"));
        env.insert(QStringLiteral("QT_MESSAGE_PATTERN"), QStringLiteral("%{category}|%{message}"));
        process->setProcessEnvironment(env);
        process->setWorkingDirectory(workingDirectory);
        process->setProcessChannelMode(QProcess::SeparateChannels);
        QObject::connect(process, &QProcess::readyReadStandardError, process,
                         [this, process] { errors_[process] += process->readAllStandardError(); });
        process->start(QStringLiteral(TORVANE_DESKTOP_PROGRAM), arguments);
        processes_.push_back(process);
        return process;
    }

    // The files the client opened in its previewer, in order.
    QStringList previewed(QProcess* process) const {
        QStringList paths;
        const QString prefix = QStringLiteral("torvane.preview|previewing ");
        for (const QString& line : QString::fromUtf8(errors_.value(process)).split('\n'))
            if (line.startsWith(prefix))
                paths.append(line.mid(prefix.size()));
        return paths;
    }
    QByteArray errors(QProcess* process) const { return errors_.value(process); }

    // What clients made of the server: each opens its event stream and its device channel once
    // (and again only after two silent minutes).
    int requests(const char* path) const {
        return int(server_.requestsTo("GET", QLatin1String(path)).size());
    }
    int eventStreams() const { return requests("/api/events"); }
    int deviceChannels() const { return requests("/api/device-events"); }
    int profileReads() const { return requests("/api/auth/me"); }

private:
    QTemporaryDir root_;
    FakeTenantServer server_;
    FakeChatApi chat_;
    FakeDeviceApi device_;
    QString accountId_;
    QObject owner_;
    std::vector<QProcess*> processes_;
    QHash<QProcess*, QByteArray> errors_;
};

bool exitedCleanly(QProcess* process) {
    return process->state() == QProcess::NotRunning &&
           process->exitStatus() == QProcess::NormalExit && process->exitCode() == 0;
}

} // namespace

class SingleClientTest : public QObject {
    Q_OBJECT
private slots:
    void init() { TORVANE_REQUIRE_SECRET_SERVICE(); }
    void laterStartsHandTheirFilesToTheRunningClient();
    void crashedClientsEndpointIsTakenOver();
    void twoStartsAtOnceEndWithOneClient();
    void withoutARuntimeFolderStartsMeetInTheHome();
};

void SingleClientTest::laterStartsHandTheirFilesToTheRunningClient() {
    UserSession session;
    QVERIFY(session.start());
    const QString a = session.file("a.md"), b = session.file("b.md");
    const QString reverse = session.file("-reverse"), c = session.file("c d.md");

    QProcess* first = session.launch({a}, session.path("home"));
    QTRY_COMPARE_WITH_TIMEOUT(session.previewed(first), QStringList{a}, kStartTimeoutMs);
    QTRY_COMPARE_WITH_TIMEOUT(session.eventStreams(), 1, kStartTimeoutMs);
    QTRY_COMPARE_WITH_TIMEOUT(session.deviceChannels(), 1, kStartTimeoutMs);

    // Relative to the later start's own folder; after "--" even a name Qt would take as its
    // option ("-reverse") is a file.
    QElapsedTimer clock;
    clock.start();
    QProcess* second = session.launch({"b.md", "--", "-reverse", "c d.md"}, session.path("files"));
    QTRY_VERIFY_WITH_TIMEOUT(second->state() == QProcess::NotRunning, kStartTimeoutMs);
    qInfo("the later start ended after %lld ms", static_cast<long long>(clock.elapsed()));
    QVERIFY2(exitedCleanly(second), session.errors(second).constData());
    QTRY_COMPARE_WITH_TIMEOUT(session.previewed(first), (QStringList{a, b, reverse, c}),
                              kStartTimeoutMs);

    // A start without files only brings the window forward.
    QProcess* third = session.launch({}, session.path("home"));
    QTRY_VERIFY_WITH_TIMEOUT(third->state() == QProcess::NotRunning, kStartTimeoutMs);
    QVERIFY2(exitedCleanly(third), session.errors(third).constData());
    QTRY_VERIFY(session.errors(first).contains("torvane.host|a later start handed over 0 files"));

    // One client: one sign-in, one event stream, one device channel.
    QCOMPARE(first->state(), QProcess::Running);
    QCOMPARE(session.profileReads(), 1);
    QCOMPARE(session.eventStreams(), 1);
    QCOMPARE(session.deviceChannels(), 1);
    QCOMPARE(session.previewed(first), (QStringList{a, b, reverse, c}));
}

void SingleClientTest::crashedClientsEndpointIsTakenOver() {
    UserSession session;
    QVERIFY(session.start());
    const QString a = session.file("a.md"), b = session.file("b.md"), c = session.file("c.md");

    QProcess* crashed = session.launch({a}, session.path("home"));
    QTRY_COMPARE_WITH_TIMEOUT(session.previewed(crashed), QStringList{a}, kStartTimeoutMs);
    QTRY_COMPARE_WITH_TIMEOUT(session.eventStreams(), 1, kStartTimeoutMs);
    const qint64 pid = crashed->processId();
    crashed->kill();
    QVERIFY(crashed->waitForFinished());
    QVERIFY(QFileInfo::exists(session.socketPath())); // left behind, nobody listens
    // As if it had crashed while it decided: its lock is left too.
    QFile lock(session.path("run") + QStringLiteral("/torvane_desktop.lock"));
    QVERIFY(lock.open(QIODevice::WriteOnly));
    lock.write(QByteArray::number(pid) + "\ntorvane_desktop\n" +
               QSysInfo::machineHostName().toUtf8() + '\n');
    lock.close();

    QProcess* next = session.launch({b}, session.path("home"));
    QTRY_COMPARE_WITH_TIMEOUT(session.previewed(next), QStringList{b}, kStartTimeoutMs);
    QTRY_COMPARE_WITH_TIMEOUT(session.eventStreams(), 2, kStartTimeoutMs);

    QProcess* later = session.launch({c}, session.path("home"));
    QTRY_VERIFY_WITH_TIMEOUT(later->state() == QProcess::NotRunning, kStartTimeoutMs);
    QVERIFY2(exitedCleanly(later), session.errors(later).constData());
    QTRY_COMPARE_WITH_TIMEOUT(session.previewed(next), (QStringList{b, c}), kStartTimeoutMs);
    QCOMPARE(next->state(), QProcess::Running);
    QCOMPARE(session.eventStreams(), 2); // the crashed client's and the one running
}

void SingleClientTest::twoStartsAtOnceEndWithOneClient() {
    UserSession session;
    QVERIFY(session.start());
    const QString a = session.file("a.md"), b = session.file("b.md");

    QProcess* one = session.launch({a}, session.path("home"));
    QProcess* other = session.launch({b}, session.path("home"));
    QTRY_VERIFY_WITH_TIMEOUT(one->state() == QProcess::NotRunning ||
                                 other->state() == QProcess::NotRunning,
                             kStartTimeoutMs);
    QProcess* ended = one->state() == QProcess::NotRunning ? one : other;
    QProcess* running = ended == one ? other : one;
    QVERIFY2(exitedCleanly(ended), session.errors(ended).constData());
    // The client's own file first, then the one handed over.
    const QStringList expected = running == one ? QStringList{a, b} : QStringList{b, a};
    QTRY_COMPARE_WITH_TIMEOUT(session.previewed(running), expected, kStartTimeoutMs);
    QTRY_COMPARE_WITH_TIMEOUT(session.eventStreams(), 1, kStartTimeoutMs);
    QCOMPARE(running->state(), QProcess::Running);
    QCOMPARE(session.profileReads(), 1);
    QCOMPARE(session.deviceChannels(), 1);
}

void SingleClientTest::withoutARuntimeFolderStartsMeetInTheHome() {
    UserSession session;
    QVERIFY(session.start());
    const QString a = session.file("a.md"), b = session.file("b.md");

    QProcess* first = session.launch({a}, session.path("home"), false);
    QTRY_COMPARE_WITH_TIMEOUT(session.previewed(first), QStringList{a}, kStartTimeoutMs);
    QProcess* second = session.launch({b}, session.path("home"), false);
    QTRY_VERIFY_WITH_TIMEOUT(second->state() == QProcess::NotRunning, kStartTimeoutMs);
    QVERIFY2(exitedCleanly(second), session.errors(second).constData());
    QTRY_COMPARE_WITH_TIMEOUT(session.previewed(first), (QStringList{a, b}), kStartTimeoutMs);

    // The endpoint is in the user's state folder, where emptying the cache does not reach;
    // neither start complained of the missing folder or made one in the temporary folder.
    const QString state = session.path("home") + QStringLiteral("/.local/state");
    QCOMPARE(QDir(state).entryList({QStringLiteral("torvane_desktop-*")}, QDir::Dirs).size(), 1);
    QVERIFY(QDir(session.path("cache")).entryList({QStringLiteral("torvane_desktop-*")}).isEmpty());
    QVERIFY(QDir(session.path("tmp")).entryList({QStringLiteral("runtime-*")}).isEmpty());
    for (QProcess* start : {first, second})
        QVERIFY2(!session.errors(start).contains("XDG_RUNTIME_DIR"),
                 session.errors(start).constData());
}

QTEST_MAIN(SingleClientTest)
#include "tst_single_client.moc"
