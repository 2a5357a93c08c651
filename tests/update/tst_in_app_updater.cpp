// The in-app updater against a temporary "installed bundle": a real ZIP made here, served by
// the fake published files, and fakes of the signature check and the relaunch.

#include "platform/native_services.h"
#include "support/client_environment.h"
#include "support/fake_published_files.h"
#include "support/fake_tenant_server.h"
#include "support/test_zip.h"
#include "update/in_app_updater.h"
#include "update/update_action_button.h"
#include "update/update_links.h"
#include "update/update_log.h"
#include "update/update_platform.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

#include <sys/stat.h>
#include <unistd.h>

using namespace torvane;
using namespace torvane::testing;

namespace {

// Records what the updater asks of the system; its answers are set by the test.
class FakeUpdatePlatform final : public UpdatePlatform {
public:
    // Every call is recorded, and the test decides the answer: nullopt lets the package pass,
    // while a string refuses it, and the updater's failure message carries that string. The second
    // argument is ignored.
    std::optional<QString> verify(const QString& newBundle, const QString&) override {
        verified.append(newBundle);
        return refusal;
    }
    void clearQuarantine(const QString& bundle) override { quarantined.append(bundle); }
    // Returning false lets a test fail the relaunch after the bundle has already been swapped.
    bool relaunch(const QString& bundle) override {
        relaunched.append(bundle);
        return relaunchWorks;
    }
    // Counts the calls instead of exiting, so the test process survives a finished installation. A
    // success expects exactly one.
    void endProcess() override { ++ended; }

    std::optional<QString> refusal;
    bool relaunchWorks = true;
    QStringList verified;
    QStringList quarantined;
    QStringList relaunched;
    int ended = 0;
};

// Every file, folder and link under `root`: its bytes (a link's target) and its mode.
using Snapshot = QMap<QString, QPair<QByteArray, uint>>;
// Paths are keyed relative to root, so they start with "/". Example: root + "/Contents/Alias"
// becomes "/Contents/Alias", with bytes "Info.plist". lstat reads a link itself, not what it
// points to. A folder keeps empty bytes but its mode, so a change of mode or of link target makes
// two snapshots differ. Entries that cannot be read are skipped.
Snapshot snapshot(const QString& root) {
    Snapshot out;
    QDirIterator it(root, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        struct stat info {};
        if (::lstat(QFile::encodeName(path).constData(), &info) != 0)
            continue;
        QByteArray bytes;
        if (S_ISLNK(info.st_mode)) {
            QByteArray target(4096, '\0');
            const ssize_t length = ::readlink(QFile::encodeName(path).constData(), target.data(),
                                              static_cast<size_t>(target.size()));
            // readlink adds no terminating NUL and returns -1 on failure, so only the returned
            // length of the buffer is kept.
            bytes = target.left(length < 0 ? 0 : length);
        } else if (S_ISREG(info.st_mode)) {
            QFile file(path);
            if (file.open(QIODevice::ReadOnly))
                bytes = file.readAll();
        }
        out.insert(path.mid(root.size()), {bytes, static_cast<uint>(info.st_mode)});
    }
    return out;
}

// The package differs from the installed bundle in every file's bytes and has "blank" where the
// installed bundle has "empty". A swapped bundle can therefore be told from the old one by its
// snapshot alone.
QByteArray newPackage() {
    return buildZip({ZipEntry::folder(QStringLiteral("Torvane.app/")),
                     ZipEntry::file(QStringLiteral("Torvane.app/Contents/MacOS/torvane_desktop"),
                                    "#!new", 0755),
                     ZipEntry::file(QStringLiteral("Torvane.app/Contents/Info.plist"), "new plist"),
                     ZipEntry::file(QStringLiteral("Torvane.app/Contents/Resources/blank"), {})});
}

// The installed application, the published package and the platform fakes of one test.
struct UpdaterWorld {
    // server is declared before files, so it is built first and can be handed to files. The old
    // bundle gets three distinct modes and a relative link, so a rollback that loses a mode or a
    // link breaks snapshot equality. The fake platform's ownership moves to UpdatePlatform, and
    // the raw pointer is kept for the assertions.
    UpdaterWorld()
        : files(server) {
        server.listen();
        QDir().mkpath(bundle() + QStringLiteral("/Contents/MacOS"));
        QDir().mkpath(bundle() + QStringLiteral("/Contents/Resources"));
        write(QStringLiteral("/Contents/MacOS/torvane_desktop"), "#!old", 0755);
        write(QStringLiteral("/Contents/Info.plist"), "old plist", 0640);
        write(QStringLiteral("/Contents/Resources/empty"), {}, 0600);
        QFile::link(QStringLiteral("Info.plist"), bundle() + QStringLiteral("/Contents/Alias"));
        // Taken after every write and before any updater runs; untouched() compares against it.
        original = snapshot(bundle());
        // Existing torvane_update_* folders are recorded so the destructor removes only the ones
        // this test created.
        workDirsBefore = workDirs();
        auto fake = std::make_unique<FakeUpdatePlatform>();
        platform = fake.get();
        UpdatePlatform::setCurrent(std::move(fake));
        UpdateLog::setPath(root.path() + QStringLiteral("/update.log"));
    }
    // The platform and the log path are reset so the next test starts from the defaults.
    ~UpdaterWorld() {
        // The work folders stay after an installation; the test's go with it.
        for (const QString& name : workDirs()) {
            if (!workDirsBefore.contains(name))
                QDir(QDir::temp().filePath(name)).removeRecursively();
        }
        UpdatePlatform::setCurrent(nullptr);
        UpdateLog::setPath({});
    }

    QString applications() const { return root.path() + QStringLiteral("/Applications"); }
    QString bundle() const { return applications() + QStringLiteral("/Torvane.app"); }
    // The running program lies inside the bundle, and the list names the folder the bundle may be
    // installed in.
    UpdateInstallLayout layout() const {
        return {bundle() + QStringLiteral("/Contents/MacOS/torvane_desktop"), {applications()}};
    }
    void write(const QString& relative, const QByteArray& bytes, uint mode) {
        QFile file(bundle() + relative);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(bytes);
        file.close();
        // chmod runs after the write, so the mode is exactly the one given, whatever the umask.
        QVERIFY(::chmod(QFile::encodeName(file.fileName()).constData(), mode) == 0);
    }
    // Registers the reply under the package's name and hands its address to the updater as the
    // download address of version 1.4.0.
    AppVersionInfo publish(FakeResponse reply) {
        const QString url =
            files.publishReply(QStringLiteral("Torvane-1.4.0.zip"), std::move(reply));
        return AppVersionInfo{QStringLiteral("1.4.0"), std::nullopt, url, std::nullopt};
    }
    AppVersionInfo publish(const QByteArray& zip) {
        return publish(FakeResponse::raw(200, zip, {{"Content-Type", "application/zip"}}));
    }
    // True only if the bundle matches its first snapshot and no ".bak" sibling exists, which
    // covers both a skipped swap and a completed rollback.
    bool untouched() const {
        return snapshot(bundle()) == original &&
               !QFileInfo::exists(bundle() + QStringLiteral(".bak"));
    }

    static QStringList workDirs() {
        return QDir::temp().entryList({QStringLiteral("torvane_update_*")}, QDir::Dirs);
    }

    ClientEnvironment env{0.01};
    QStringList workDirsBefore;
    QTemporaryDir root;
    FakeTenantServer server;
    FakePublishedFiles files;
    FakeUpdatePlatform* platform = nullptr;
    Snapshot original;
};

// The placeholder makes a QCOMPARE print a readable mismatch both when nothing failed and when
// something other than an UpdateFailure was thrown.
QString failureMessage(const std::exception_ptr& failure) {
    UpdateFailure out(QString{});
    if (!failsWith<UpdateFailure>(failure, &out))
        return QStringLiteral("<no UpdateFailure>");
    return out.message();
}

} // namespace

class InAppUpdaterTest : public QObject {
    Q_OBJECT
private slots:
    void successSwapsAndRelaunchesOnce();
    void failedInstallRollsBack_data();
    void failedInstallRollsBack();
    void unverifiableSystemDownloadsNothing();
    void downloadCutShortThreeTimes();
    void zipSlipEntryTouchesNothing();
    void noPackageAddress_data();
    void noPackageAddress();
    void twoUpdatersInstallOnce();
    void destroyedUpdaterStopsItsDownload();
    void programOutsideABundleReplacesNothing();
    void logSkipsAFileThatIsNotOurs();
    void buttonShowsEachState();
};

void InAppUpdaterTest::successSwapsAndRelaunchesOnce() {
    UpdaterWorld world;
    const AppVersionInfo info = world.publish(newPackage());
    InAppUpdater updater(world.layout());
    QStringList messages;
    connect(&updater, &InAppUpdater::changed, [&] { messages.append(updater.message()); });
    // prepare only downloads and extracts: the state stops at extracted, and nothing is installed
    // until applyAndRestart.
    QCoro::waitFor(updater.prepare(info));
    QCOMPARE(updater.state(), UpdaterState::extracted);
    QVERIFY(messages.contains(QStringLiteral("开始下载更新包…")));
    QVERIFY(messages.contains(QStringLiteral("下载中 100%")));
    QVERIFY(messages.contains(QStringLiteral("解压中…")));
    QCOMPARE(updater.message(), QStringLiteral("更新已就绪，即将自动重启生效"));
    // The work folder must be readable, writable and searchable by its owner alone.
    QVERIFY(QFileInfo(updater.workDirectory()).permissions() ==
            (QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadUser |
             QFile::WriteUser | QFile::ExeUser));

    QCoro::waitFor(updater.applyAndRestart());
    const QString target = world.bundle();
    // Relaunch and quarantine clearing both act on the installed path, because the new bundle
    // takes the old one's place.
    QCOMPARE(world.platform->relaunched, QStringList{target});
    QCOMPARE(world.platform->quarantined, QStringList{target});
    QCOMPARE(world.platform->ended, 1);
    // The new bundle is in place with its modes; the old one is the backup, byte for byte.
    const Snapshot installed = snapshot(target);
    QCOMPARE(installed.value(QStringLiteral("/Contents/MacOS/torvane_desktop")).first,
             QByteArray("#!new"));
    // Masking with 0777 drops the file-type bits of st_mode, leaving the permission bits.
    QCOMPARE(installed.value(QStringLiteral("/Contents/MacOS/torvane_desktop")).second & 0777,
             0755u);
    QVERIFY(installed.contains(QStringLiteral("/Contents/Resources/blank")));
    // The backup keeps the old bundle's bytes, modes and link, compared entry by entry.
    QCOMPARE(snapshot(target + QStringLiteral(".bak")), world.original);
    QFile log(UpdateLog::path());
    QVERIFY(log.open(QIODevice::ReadOnly));
    const QString lines = QString::fromUtf8(log.readAll());
    QVERIFY(lines.contains(QStringLiteral("[mac-update] start: running=") + target));
    QVERIFY(lines.contains(QStringLiteral("[mac-update] 备份成功: ") + target));
    QVERIFY(lines.contains(QStringLiteral("[mac-update] open -n ") + target));
    struct stat logInfo {};
    QCOMPARE(::stat(QFile::encodeName(UpdateLog::path()).constData(), &logInfo), 0);
    // The log is readable by its owner only.
    QCOMPARE(logInfo.st_mode & 0777, 0600u);
}

void InAppUpdaterTest::failedInstallRollsBack_data() {
    QTest::addColumn<QString>("fault");
    QTest::addColumn<QString>("message");
    QTest::newRow("verifier refuses") << "verifier"
                                      << "更新失败：签名无效（已自动回滚）";
    QTest::newRow("relaunch fails after the swap") << "relaunch"
                                                   << "更新失败：无法启动新版本（已自动回滚）";
}

// One fault comes before the swap and one after it. Either way the bundle ends as it was, with no
// backup left, and the process is never ended.
void InAppUpdaterTest::failedInstallRollsBack() {
    QFETCH(QString, fault);
    QFETCH(QString, message);
    UpdaterWorld world;
    if (fault == QLatin1String("verifier"))
        world.platform->refusal = QStringLiteral("签名无效");
    else
        world.platform->relaunchWorks = false;
    InAppUpdater updater(world.layout());
    QCoro::waitFor(updater.prepare(world.publish(newPackage())));
    QCOMPARE(failureMessage(failureOf(updater.applyAndRestart())), message);
    QCOMPARE(updater.state(), UpdaterState::error);
    QCOMPARE(updater.message(), message);
    QVERIFY(world.untouched());
    QCOMPARE(world.platform->ended, 0);
}

void InAppUpdaterTest::unverifiableSystemDownloadsNothing() {
    UpdaterWorld world;
    // The platform is replaced by one that cannot verify anything. From here the test no longer
    // uses world.platform.
    UpdatePlatform::setCurrent(std::make_unique<UnverifiableUpdatePlatform>());
    const QString refusal = QStringLiteral("此系统无法校验更新包的签名，请从下载页面手动更新");
    const AppVersionInfo info = world.publish(newPackage());
    UpdateActionButton button(info, UpdateActionButton::Look::compact);
    button.show();
    auto* action = button.findChild<QPushButton*>("updateButton");
    auto* error = button.findChild<QLabel*>("updateError");
    QTest::mouseClick(action, Qt::LeftButton);
    // At once, before any download, in the verifier's own words; the manual download is offered.
    QTRY_COMPARE(action->text(), QStringLiteral("手动下载"));
    QCOMPARE(error->text(), refusal);
    QVERIFY(error->isVisible());
    // Gives a stray download time to arrive before the server is asked whether one came.
    QTest::qWait(50);
    QVERIFY(world.server.requestsTo("GET", QStringLiteral("/public/files/Torvane-1.4.0.zip"))
                .isEmpty());
    QCOMPARE(world.workDirs(), world.workDirsBefore);
    QVERIFY(world.untouched());
    // "Manual download" opens the download page the text names, not the package.
    auto launcher = std::make_unique<RecordingUrlLauncher>();
    RecordingUrlLauncher* urls = launcher.get();
    // Installed only for the second click and removed right after, so later code opens no
    // addresses through it.
    NativeServices::setUrlLauncher(std::move(launcher));
    QTest::mouseClick(action, Qt::LeftButton);
    QCOMPARE(urls->opened, QList<QUrl>{UpdateLinks::downloadPage()});
    NativeServices::setUrlLauncher(nullptr);

    // The updater itself refuses the same way, whoever calls it.
    InAppUpdater updater(world.layout());
    QStringList states;
    connect(&updater, &InAppUpdater::changed, [&] { states.append(updater.message()); });
    QCOMPARE(failureMessage(failureOf(updater.prepare(info))), refusal);
    QCOMPARE(updater.state(), UpdaterState::error);
    // Exactly one change is reported: the refusal, with no download message before it.
    QCOMPARE(states, QStringList{refusal}); // no "开始下载更新包…" before it
    QVERIFY(world.server.requestsTo("GET", QStringLiteral("/public/files/Torvane-1.4.0.zip"))
                .isEmpty());
}

void InAppUpdaterTest::downloadCutShortThreeTimes() {
    UpdaterWorld world;
    const QByteArray zip = newPackage();
    FakeResponse cut = FakeResponse::raw(200, zip);
    // Every response stops after 40 bytes, so each of the three attempts fails. The message then
    // reports 40 bytes received against the package's full size.
    cut.cutAfterBytes = 40;
    const AppVersionInfo info = world.publish(cut);
    InAppUpdater updater(world.layout());
    QStringList messages;
    connect(&updater, &InAppUpdater::changed, [&] { messages.append(updater.message()); });
    const QString failure = failureMessage(failureOf(updater.prepare(info)));
    QCOMPARE(failure,
             QStringLiteral("更新准备失败：下载不完整（实收 40 / 应得 %1 字节）").arg(zip.size()));
    QCOMPARE(updater.state(), UpdaterState::error);
    QVERIFY(messages.contains(QStringLiteral("下载失败，第 2/3 次重试…")));
    QVERIFY(messages.contains(QStringLiteral("下载失败，第 3/3 次重试…")));
    QCOMPARE(
        world.server.requestsTo("GET", QStringLiteral("/public/files/Torvane-1.4.0.zip")).size(),
        3);
    QVERIFY(updater.extracted().isEmpty());
    QVERIFY(world.untouched());
}

// The second entry climbs out of the extraction folder with "../..". The whole package is refused,
// nothing is extracted, and the work folder is removed.
void InAppUpdaterTest::zipSlipEntryTouchesNothing() {
    UpdaterWorld world;
    const QByteArray zip = buildZip(
        {ZipEntry::file(QStringLiteral("Torvane.app/Contents/MacOS/torvane_desktop"), "x", 0755),
         ZipEntry::file(QStringLiteral("../../Applications/Torvane.app/Contents/Info.plist"),
                        "pwned")});
    InAppUpdater updater(world.layout());
    const QString failure = failureMessage(failureOf(updater.prepare(world.publish(zip))));
    QVERIFY2(failure.startsWith(QStringLiteral("更新准备失败：")), qPrintable(failure));
    QVERIFY(updater.extracted().isEmpty());
    QVERIFY(world.untouched());
    // Nothing was written beside the work folder either.
    QVERIFY(!QFileInfo::exists(QDir::temp().filePath(QStringLiteral("Applications"))));
    QVERIFY(updater.workDirectory().isEmpty()); // removed with what it held
    // A failed prepare leaves nothing to install, so applyAndRestart refuses at once.
    QCOMPARE(failureMessage(failureOf(updater.applyAndRestart())), QStringLiteral("未准备好更新"));
}

void InAppUpdaterTest::noPackageAddress_data() {
    QTest::addColumn<QString>("address");
    QTest::addColumn<QString>("message");
    QTest::newRow("none") << ""
                          << "无当前平台下载地址";
    QTest::newRow("not http(s)") << "file:///tmp/Torvane.zip"
                                 << "更新包地址无效（只接受 http 或 https）";
}

// Both addresses are refused before any request reaches the server.
void InAppUpdaterTest::noPackageAddress() {
    QFETCH(QString, address);
    QFETCH(QString, message);
    UpdaterWorld world;
    InAppUpdater updater(world.layout());
    AppVersionInfo info{QStringLiteral("1.4.0"), std::nullopt, std::nullopt, std::nullopt};
    if (!address.isEmpty())
        info.downloadUrl = address;
    QCOMPARE(failureMessage(failureOf(updater.prepare(info))), message);
    QCOMPARE(updater.state(), UpdaterState::error);
    QVERIFY(world.server.requests().isEmpty());
}

void InAppUpdaterTest::twoUpdatersInstallOnce() {
    UpdaterWorld world;
    // The 100 ms delay keeps the first updater downloading while the second one starts.
    const AppVersionInfo info = world.publish(FakeResponse::raw(200, newPackage()).withDelay(100));
    InAppUpdater first(world.layout());
    InAppUpdater second(world.layout());
    // The lambda captures nothing and takes its arguments by value, so the coroutine frame holds
    // its own copy of info for as long as it runs.
    auto install = [](InAppUpdater* updater, AppVersionInfo info) -> QCoro::Task<void> {
        co_await updater->prepare(std::move(info));
        co_await updater->applyAndRestart();
    };
    QCoro::Task<void> one = install(&first, info);
    // failureOf runs the second install to its end. It is refused at once because the first still
    // holds the turn; then the first is run to completion.
    const std::exception_ptr refused = failureOf(install(&second, info));
    QCOMPARE(failureMessage(refused), QStringLiteral("已有更新正在进行，请稍候"));
    QVERIFY(!failureOf(std::move(one)));
    QCOMPARE(world.platform->relaunched.size(), 1);
    QCOMPARE(
        world.server.requestsTo("GET", QStringLiteral("/public/files/Torvane-1.4.0.zip")).size(),
        1);
}

void InAppUpdaterTest::destroyedUpdaterStopsItsDownload() {
    UpdaterWorld world;
    // The response never completes, so the download is still open when the updater is destroyed.
    const AppVersionInfo info = world.publish(FakeResponse::stalled());
    auto updater = std::make_unique<InAppUpdater>(world.layout());
    QPointer<InAppUpdater> watch(updater.get());
    bool ended = false;
    // The failure is swallowed, so that `ended` shows only that the coroutine finished after the
    // updater was gone.
    auto run = [&ended](InAppUpdater* target, AppVersionInfo info) -> QCoro::Task<void> {
        try {
            co_await target->prepare(std::move(info));
        } catch (const std::exception&) {
        }
        ended = true;
    };
    QCoro::Task<void> task = run(updater.get(), info);
    QVERIFY(world.server.waitForRequestsTo("GET", QStringLiteral("/public/files/Torvane-1.4.0.zip"),
                                           1));
    updater.reset();
    QTRY_VERIFY(ended);
    // One request only: nothing was retried after the updater went.
    QTest::qWait(100);
    QCOMPARE(
        world.server.requestsTo("GET", QStringLiteral("/public/files/Torvane-1.4.0.zip")).size(),
        1);
    // The turn was given back: a new updater may install.
    InAppUpdater next(world.layout());
    // The package is published again under the same name before the new updater asks for it.
    world.files.publish(QStringLiteral("Torvane-1.4.0.zip"), newPackage());
    QVERIFY(!failureOf(next.prepare(world.publish(newPackage()))));
}

// The program has no bundle around it. prepare still succeeds, but applyAndRestart must fail
// before touching the folder, the world's bundle or the relaunch.
void InAppUpdaterTest::programOutsideABundleReplacesNothing() {
    UpdaterWorld world;
    // A program three levels below a plain folder, as a build tree or a Linux install is.
    const QString folder = world.root.path() + QStringLiteral("/tool");
    QVERIFY(QDir().mkpath(folder + QStringLiteral("/bin/x")));
    QFile program(folder + QStringLiteral("/bin/x/torvane_desktop"));
    QVERIFY(program.open(QIODevice::WriteOnly));
    program.close();
    const Snapshot before = snapshot(folder);
    InAppUpdater updater(UpdateInstallLayout{program.fileName(), {world.applications()}});
    QCoro::waitFor(updater.prepare(world.publish(newPackage())));
    const QString failure = failureMessage(failureOf(updater.applyAndRestart()));
    QVERIFY2(failure.startsWith(QStringLiteral("更新失败：未找到「澜序.app」的安装位置")),
             qPrintable(failure));
    QCOMPARE(snapshot(folder), before);
    QVERIFY(!QFileInfo::exists(folder + QStringLiteral(".bak")));
    QVERIFY(world.untouched());
    QVERIFY(world.platform->relaunched.isEmpty());
}

// The log path is a link to another file. After a write, that file is still empty. This case sets
// and resets the log path itself, without an UpdaterWorld.
void InAppUpdaterTest::logSkipsAFileThatIsNotOurs() {
    QTemporaryDir dir;
    const QString elsewhere = dir.filePath(QStringLiteral("elsewhere"));
    QFile target(elsewhere);
    QVERIFY(target.open(QIODevice::WriteOnly));
    target.close();
    const QString planted = dir.filePath(QStringLiteral("torvane_update.log"));
    QVERIFY(QFile::link(elsewhere, planted));
    UpdateLog::setPath(planted);
    UpdateLog::write(QStringLiteral("[mac-update] start"));
    UpdateLog::setPath({});
    QCOMPARE(QFileInfo(elsewhere).size(), 0); // a planted link is never followed
}

void InAppUpdaterTest::buttonShowsEachState() {
    UpdaterWorld world;
    // Set so that, should the installation ever reach verification, it still cannot succeed.
    world.platform->refusal = QStringLiteral("签名无效");
    const AppVersionInfo info = world.publish(newPackage());
    UpdateActionButton button(info, UpdateActionButton::Look::compact);
    button.show();
    auto* action = button.findChild<QPushButton*>("updateButton");
    auto* error = button.findChild<QLabel*>("updateError");
    QCOMPARE(action->text(), QStringLiteral("立即更新"));
    QVERIFY(!error->isVisible());
    // The button's own updater installs the running test program's bundle: there is none, so
    // the installation fails with its text and the manual download is offered.
    QTest::mouseClick(action, Qt::LeftButton);
    QTRY_COMPARE(action->text(), QStringLiteral("手动下载"));
    QVERIFY(error->isVisible());
    QVERIFY(error->text().startsWith(QStringLiteral("更新失败：")));
    // Plain text, so a failure message is shown as it stands and never read as markup.
    QCOMPARE(error->textFormat(), Qt::PlainText);
    QVERIFY(world.untouched());
}

QTEST_MAIN(InAppUpdaterTest)
#include "tst_in_app_updater.moc"
