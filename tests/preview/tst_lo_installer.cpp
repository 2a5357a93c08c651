/*
 * Exercises LoInstaller, the engine download and installation behind office previews, against the
 * fake published files of EngineFixture. install takes a manifest and runs the download, the
 * digest check and the unpacking, reporting stages and byte progress through EngineProgress
 * callbacks that Recorder keeps in order. ensure first checks for an installed or system engine
 * and fetches the manifest only when it needs one. The tests cover damaged and hostile packages,
 * manifest shapes per platform, the installed record, cancel, two callers sharing one download,
 * and locks held by another instance or placed in the shared temporary folder.
 */
#include "engine_fixture.h"

#include "preview/lo_installer.h"
#include "preview/office_converter.h"

#include <QDir>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLockFile>
#include <QSignalSpy>

using namespace torvane;
using namespace torvane::testing;

namespace {

// What the installer reported, in order.
struct Recorder {
    // Stage names in the order they were reported; a caller that joins a running installation
    // hears only the stages from where it joined.
    QStringList stages;
    // Each (received, total) pair as reported; the total is 0 when the server sent no length.
    QList<QPair<qint64, qint64>> progress;

    EngineProgress callbacks() {
        EngineProgress out;
        // The lambdas capture this, so the Recorder must outlive the installation it watches.
        out.stage = [this](EngineStage stage) { stages.append(engineStageName(stage)); };
        out.progress = [this](qint64 received, qint64 total) {
            progress.append({received, total});
        };
        return out;
    }
};

QString failureMessage(const std::exception_ptr& failure) {
    // Success maps to an empty string, so the result compares directly with a row's empty failure
    // column.
    return failure ? failureText(failure) : QString();
}

} // namespace

class LoInstallerTest : public QObject {
    Q_OBJECT
private slots:
    void downloadIntegrity_data();
    void downloadIntegrity();
    void manifestVariants_data();
    void manifestVariants();
    void installsOnceAndRecordsIt();
    void cancelStopsAStalledDownloadAtOnce();
    void twoCallersShareOneInstallation();
    void systemEngineNeedsNoDownload();
    void anotherInstanceInstalling();
    void sharedTemporaryFolderBlocksNothing();
};

void LoInstallerTest::downloadIntegrity_data() {
    QTest::addColumn<QString>("reply"); // how the package is served
    QTest::addColumn<QString>("failure");
    QTest::addColumn<bool>("ordinary"); // not LoUnavailable
    QTest::newRow("whole") << "whole"
                           << "" << false;
    QTest::newRow("no length") << "chunked"
                               << "" << false;
    QTest::newRow("upper-case digest") << "upper"
                                       << "" << false;
    // %1 is filled with the package size once it is built: 100 of that many bytes arrived.
    QTest::newRow("short body") << "short"
                                << "引擎下载不完整（100/%1 字节）" << false;
    QTest::newRow("404") << "404"
                         << "引擎下载失败 HTTP 404" << false;
    QTest::newRow("wrong digest") << "digest"
                                  << "引擎校验失败（sha256 不一致），已丢弃下载文件" << false;
    QTest::newRow("entry leaving the folder") << "evil"
                                              << "引擎解压失败：非法路径：../escaped" << false;
    QTest::newRow("not http") << "file"
                              << "引擎下载地址无效（只接受 http 或 https）" << false;
    // A server that never answers is the only row raised as LoUnavailable and not as an ordinary
    // failure.
    QTest::newRow("stalled headers") << "stall"
                                     << "服务器 30 秒内没有回应" << true;
}

void LoInstallerTest::downloadIntegrity() {
    QFETCH(QString, reply);
    QFETCH(QString, failure);
    QFETCH(bool, ordinary);
    EngineFixture f;
    QByteArray zip = f.enginePackage();
    // The hostile package has an entry that climbs out of the unpack folder; its digest is taken
    // from these same bytes, so only the path check can stop it.
    if (reply == QLatin1String("evil"))
        zip = buildZip({ZipEntry::file("Contents/MacOS/soffice", "x", 0755),
                        ZipEntry::file("../escaped", "x")});
    f.files.publishEngine(zip, "macos");
    // The manifest's digest matches the published bytes unless a row changes it below.
    LoManifest manifest{"7.6.4", f.files.url("libreoffice-7.6.zip"),
                        QString::fromLatin1(FakePublishedFiles::sha256Hex(zip))};
    // Per row: chunked sends two parts with no Content-Length, so the total reads 0; upper must
    // still match, so digests compare without regard to case; short cuts the body after 100 bytes
    // while the headers promise it all; digest puts in a well-formed digest that differs from the
    // package's; file points at a local file, which is refused before any transfer.
    if (reply == QLatin1String("chunked"))
        f.files.publishReply("libreoffice-7.6.zip",
                             FakeResponse::streamed({{0, zip.left(100)}, {5, zip.mid(100)}},
                                                    FakeStream::End::Finish, 200,
                                                    "application/zip"));
    else if (reply == QLatin1String("upper"))
        manifest.sha256 = manifest.sha256.toUpper();
    else if (reply == QLatin1String("short"))
        f.files.publishReply("libreoffice-7.6.zip", FakeResponse::raw(200, zip).cutAfter(100));
    else if (reply == QLatin1String("404"))
        f.files.publishReply("libreoffice-7.6.zip", FakeResponse::json(404, Json::object()));
    else if (reply == QLatin1String("digest"))
        manifest.sha256 = QString(64, QLatin1Char('0'));
    else if (reply == QLatin1String("file"))
        manifest.url = QUrl::fromLocalFile(f.templatePdf()).toString();
    else if (reply == QLatin1String("stall"))
        f.files.publishReply("libreoffice-7.6.zip", FakeResponse::stalled());
    // Rows whose text has no %1 are left as they are.
    failure = failure.arg(zip.size());
    // A package left by an interrupted installation goes first.
    QVERIFY(QDir().mkpath(f.dirs.cacheDir()));
    // A part file from an earlier run is written first; afterwards no row, success or failure, may
    // leave a part file, so the stale one has to be removed as well.
    QFile stale(f.partFile());
    QVERIFY(stale.open(QIODevice::WriteOnly));
    stale.write("stale");
    stale.close();

    Recorder recorder;
    const std::exception_ptr raised =
        failureOf(LoInstaller::install(manifest, recorder.callbacks()));
    QCOMPARE(failureMessage(raised), failure);
    // Only a failing row not marked ordinary raises LoUnavailable.
    QCOMPARE(failsWith<LoUnavailable>(raised), !failure.isEmpty() && !ordinary);
    QVERIFY(!QFileInfo::exists(f.partFile()));
    // An installation is recorded exactly when the row expects success.
    QCOMPARE(LoInstaller::installedPath().has_value(), failure.isEmpty());
    if (failure.isEmpty()) {
        QCOMPARE(recorder.stages, (QStringList{"downloading", "verifying", "extracting", "done"}));
        QCOMPARE(recorder.progress.last().first, zip.size());
        // The last report carries the full size received, with the total the server announced,
        // which is 0 for the chunked reply.
        QCOMPARE(recorder.progress.last().second, reply == "chunked" ? 0 : zip.size());
    }
    // Nothing was unpacked beside the engine root.
    QVERIFY(!QFileInfo::exists(f.dirs.supportDir() + "/escaped"));
}

void LoInstallerTest::manifestVariants_data() {
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<int>("status");
    QTest::addColumn<bool>("linuxLayout");
    QTest::addColumn<QString>("url"); // empty: no manifest
    // The entry most rows use: a complete manifest with a version, a url and a sha256.
    const QByteArray entry = R"({"version":"7.6","url":"http://h/e.zip","sha256":"ab"})";
    // When the platform's own member is an object, it wins over the top-level fields; the
    // "platform" string member does not count.
    QTest::newRow("platform member")
        << R"({"platform":"x","macos":)" + entry + R"(,"url":"http://h/top.zip","sha256":"cd"})"
        << 200 << false << "http://h/e.zip";
    QTest::newRow("top level") << entry << 200 << false << "http://h/e.zip";
    // A platform member that is not an object is ignored, and the top-level fields are used
    // instead.
    QTest::newRow("member not an object")
        << QByteArray(R"({"macos":"x","url":"http://h/top.zip","sha256":"cd","size":3})") << 200
        << false << "http://h/top.zip";
    // A manifest without a url or without a digest counts as no manifest.
    QTest::newRow("empty url") << QByteArray(R"({"url":"","sha256":"ab"})") << 200 << false << "";
    QTest::newRow("empty digest") << QByteArray(R"({"url":"http://h/e.zip","sha256":""})") << 200
                                  << false << "";
    QTest::newRow("not an object") << QByteArray("[" + entry + "]") << 200 << false << "";
    QTest::newRow("not json") << QByteArray("<html>") << 200 << false << "";
    // Any status other than 200 gives no manifest, even with a valid body.
    QTest::newRow("status 500") << entry << 500 << false << "";
    // Linux reads its own member only: a top-level (macOS) engine is not for it.
    QTest::newRow("linux member") << R"({"linux":)" + entry + "}" << 200 << true
                                  << "http://h/e.zip";
    QTest::newRow("linux, top level only") << entry << 200 << true << "";
}

void LoInstallerTest::manifestVariants() {
    QFETCH(QByteArray, body);
    QFETCH(int, status);
    QFETCH(bool, linuxLayout);
    QFETCH(QString, url);
    EngineFixture f;
    // Switching to the Linux layout after the fixture is built changes which member fetchManifest
    // reads.
    if (linuxLayout)
        DocumentEngineLayout::setCurrent(DocumentEngineLayout::linux());
    f.files.setManifestReply(
        FakeResponse::raw(status, body, {{"Content-Type", "application/json"}}));
    const std::optional<LoManifest> manifest = QCoro::waitFor(LoInstaller::fetchManifest());
    QCOMPARE(manifest ? manifest->url : QString(), url);
    // Each fetch makes exactly one request, even when it yields nothing.
    QCOMPARE(f.server.requestsTo("GET", "/public/lo/manifest.json").size(), 1);
}

void LoInstallerTest::installsOnceAndRecordsIt() {
    EngineFixture f;
    const QByteArray zip = f.enginePackage();
    // Published with an upper-case digest, which the installed record keeps as given.
    f.files.publishEngine(zip, "macos", FakePublishedFiles::sha256Hex(zip).toUpper());
    Recorder recorder;
    const std::optional<QString> engine = QCoro::waitFor(LoInstaller::ensure(recorder.callbacks()));
    // The installed engine sits under the engine root, in the package's own Contents/MacOS layout.
    QCOMPARE(engine, f.engineRoot() + "/Contents/MacOS/soffice");
    QVERIFY(QFileInfo(*engine).isExecutable());
    // ensure reports checking before the stages that install reports.
    QCOMPARE(recorder.stages,
             (QStringList{"checking", "downloading", "verifying", "extracting", "done"}));
    QFile record(f.engineRoot() + "/installed.json");
    QVERIFY(record.open(QIODevice::ReadOnly));
    const QJsonObject json = QJsonDocument::fromJson(record.readAll()).object();
    QCOMPARE(json.value("version").toString(), "7.6.4");
    QCOMPARE(json.value("sha256").toString(), FakePublishedFiles::sha256Hex(zip).toUpper());
    // The record's updated field is an ISO timestamp with milliseconds.
    QVERIFY(QDateTime::fromString(json.value("updated").toString(), Qt::ISODateWithMs).isValid());

    // Installed: found again without a request.
    f.server.clearRequests();
    Recorder again;
    QCOMPARE(QCoro::waitFor(LoInstaller::ensure(again.callbacks())), engine);
    // The second call finds the record and stops after checking, without a request to the server.
    QCOMPARE(again.stages, QStringList{"checking"});
    QVERIFY(f.server.requests().isEmpty());
}

void LoInstallerTest::cancelStopsAStalledDownloadAtOnce() {
    EngineFixture f(1.0); // real limits: only the cancel can end the stalled transfer soon
    const QByteArray zip = f.enginePackage();
    f.files.publishEngine(zip, "macos");
    // Only 64 bytes arrive and the connection stays open, so without the cancel the transfer would
    // run until the real time limits.
    f.files.publishReply("libreoffice-7.6.zip",
                         FakeResponse::streamed({{0, zip.left(64)}}, FakeStream::End::HoldOpen, 200,
                                                "application/zip")
                             .withHeader("Content-Length", QByteArray::number(zip.size())));
    Recorder recorder;
    // ensure runs without being awaited; done and error are read through the returned handle.
    const auto ending = startTracked(LoInstaller::ensure(recorder.callbacks()));
    QTRY_VERIFY(!recorder.progress.isEmpty());
    // The first report carries the 64 bytes and the Content-Length total.
    QCOMPARE(recorder.progress.first(), (QPair<qint64, qint64>(64, zip.size())));
    QElapsedTimer clock;
    clock.start();
    LoInstaller::cancel();
    QTRY_VERIFY_WITH_TIMEOUT(ending->done, 3000);
    // The cancel must end the transfer within 2 seconds of the call.
    QVERIFY(clock.elapsed() < 2000);
    // A cancel is not an error: ensure ends without one, nothing is installed and no part file is
    // left.
    QVERIFY(!ending->error);
    QVERIFY(!LoInstaller::installedPath());
    QVERIFY(!QFileInfo::exists(f.partFile()));

    // The next attempt starts from the first byte and installs.
    f.files.publishEngine(zip, "macos");
    QVERIFY(QCoro::waitFor(LoInstaller::ensure({})).has_value());
    // Both attempts hit the package address: the cancelled one and the one that installed.
    const auto downloads = f.server.requestsTo("GET", "/public/files/libreoffice-7.6.zip");
    QCOMPARE(downloads.size(), 2);
    // Header names are compared in lower case, since HTTP treats them without regard to case; no
    // Range header means the second download did not resume from the cancelled one.
    for (const RecordedRequest& request : downloads) {
        bool ranged = false;
        for (const auto& [name, value] : request.headers)
            ranged = ranged || name.toLower() == "range";
        QVERIFY(!ranged);
    }
}

void LoInstallerTest::twoCallersShareOneInstallation() {
    EngineFixture f;
    const QByteArray zip = f.enginePackage();
    f.files.publishEngine(zip, "macos");
    // The body arrives in two parts with a pause between them, so a second caller can join in the
    // middle of the download.
    f.files.publishReply("libreoffice-7.6.zip",
                         FakeResponse::streamed({{0, zip.left(50)}, {400, zip.mid(50)}},
                                                FakeStream::End::Finish, 200, "application/zip"));
    Recorder first, second;
    const auto a = startTracked(OfficeConverter::ensureEngine(first.callbacks()));
    QTRY_VERIFY(!first.progress.isEmpty());
    // The second caller starts only after the first has reported progress, so it joins an
    // installation already running.
    const auto b = startTracked(OfficeConverter::ensureEngine(second.callbacks()));
    QTRY_VERIFY2(a->done && b->done,
                 qPrintable(first.stages.join(',') + " / " + second.stages.join(',') +
                            QString(" %1 %2").arg(a->done).arg(b->done)));
    QVERIFY(!a->error && !b->error);
    // One download and one manifest fetch serve both callers.
    QCOMPARE(f.server.requestsTo("GET", "/public/files/libreoffice-7.6.zip").size(), 1);
    QCOMPARE(f.server.requestsTo("GET", "/public/lo/manifest.json").size(), 1);
    // The caller that joined heard where the installation stood, then the rest.
    QCOMPARE(second.stages, (QStringList{"downloading", "verifying", "extracting", "done"}));
    // The joiner's last progress equals the first caller's, since both hear the same transfer.
    QCOMPARE(second.progress.last(), first.progress.last());
}

void LoInstallerTest::systemEngineNeedsNoDownload() {
    EngineFixture f;
    f.installSystemSoffice();
    Recorder recorder;
    // A soffice under the fixture's "/Applications" is found first, so ensureEngine reports only
    // ready and sends no request.
    QCOMPARE(QCoro::waitFor(OfficeConverter::ensureEngine(recorder.callbacks())),
             f.systemSoffice());
    QCOMPARE(recorder.stages, QStringList{"ready"});
    QVERIFY(f.server.requests().isEmpty());
}

void LoInstallerTest::anotherInstanceInstalling() {
    EngineFixture f;
    const QByteArray zip = f.enginePackage();
    f.files.publishEngine(zip, "macos");
    const LoManifest manifest{"7.6.4", f.files.url("libreoffice-7.6.zip"),
                              QString::fromLatin1(FakePublishedFiles::sha256Hex(zip))};
    // The lock another running instance would hold.
    QVERIFY(QDir().mkpath(f.dirs.cacheDir()));
    // The same lock file name, in the cache folder the installer uses.
    QLockFile other(f.dirs.cacheDir() + "/libreoffice-install.lock");
    // tryLock(0) takes the lock without waiting; while it is held, install fails at once.
    QVERIFY(other.tryLock(0));
    const std::exception_ptr failure = failureOf(LoInstaller::install(manifest, {}));
    QCOMPARE(failureMessage(failure), "另一个程序实例正在安装文档引擎，请稍后重试");
    QVERIFY(!failsWith<LoUnavailable>(failure)); // an ordinary failure: the error card
    // The lock is checked before anything is downloaded.
    QVERIFY(f.server.requests().isEmpty());
    other.unlock();
    // Once the lock is released, the same manifest installs.
    QVERIFY(!failureOf(LoInstaller::install(manifest, {})));
    QVERIFY(LoInstaller::installedPath());
}

void LoInstallerTest::sharedTemporaryFolderBlocksNothing() {
    EngineFixture f;
    const QByteArray zip = f.enginePackage();
    f.files.publishEngine(zip, "macos");
    const LoManifest manifest{"7.6.4", f.files.url("libreoffice-7.6.zip"),
                              QString::fromLatin1(FakePublishedFiles::sha256Hex(zip))};
    // What another user of the machine can put into the shared temporary folder first: a lock
    // held for good and a folder where the package would be written.
    QLockFile squatted(f.dirs.tempDir() + "/libreoffice-install.lock");
    // Both sit in tempDir, not in cacheDir, so the installation below succeeds only if neither its
    // lock nor its download is in the shared temporary folder.
    QVERIFY(squatted.tryLock(0));
    QVERIFY(QDir().mkpath(f.dirs.tempDir() + "/libreoffice-payload.zip.part"));

    Recorder recorder;
    QCOMPARE(failureMessage(failureOf(LoInstaller::install(manifest, recorder.callbacks()))),
             QString());
    QCOMPARE(recorder.stages, (QStringList{"downloading", "verifying", "extracting", "done"}));
    QVERIFY(LoInstaller::installedPath());
    // The download file keeps this name but lives in the user's cache folder.
    QCOMPARE(QFileInfo(LoInstaller::downloadFile()).fileName(), "libreoffice-payload.zip.part");
    // The user's own folder, closed to everyone else.
    const QFileInfo work(f.dirs.cacheDir());
    QVERIFY(work.isDir());
    // No group or other permission bit may be set on the work folder.
    QCOMPARE(work.permissions() & (QFile::ReadGroup | QFile::WriteGroup | QFile::ExeGroup |
                                   QFile::ReadOther | QFile::WriteOther | QFile::ExeOther),
             QFile::Permissions());
}

QTEST_MAIN(LoInstallerTest)
#include "tst_lo_installer.moc"
