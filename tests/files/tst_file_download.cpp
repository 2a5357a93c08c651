/*
 * Checks that a download writes its bytes to a target path, fetched from a fake tenant server that
 * serves published files. Each test builds a Fixture, which starts the server and makes requests
 * whose target lies in a temporary folder. FileDownload::fetch is then either awaited for its
 * result or handed to failureOf, and kindOf reduces that failure to a DownloadFailure kind. The
 * checks cover the digest and owner-only permissions, refusal to write through an existing link,
 * scheme checks on both the URL and redirects, a stall timeout, and keeping URL queries out of the
 * logs.
 */
#include "files/file_download.h"
#include "support/client_environment.h"
#include "support/debug_capture.h"
#include "support/fake_published_files.h"
#include "support/fake_tenant_server.h"

#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

using namespace torvane;
using namespace torvane::testing;

namespace {

// Declaration order matters here: server comes before files, so it is already constructed when
// files is built on it in the initializer list.
struct Fixture {
    Fixture()
        : files(server) {
        QVERIFY(server.listen());
    }
    // Every request targets the same name, copy.bin, so a test that fetches twice must change
    // targetPath itself, as neverLogsTheQuery does.
    DownloadRequest request(const QString& name) const {
        DownloadRequest out;
        out.url = QUrl(files.url(name));
        out.targetPath = dir.filePath(QStringLiteral("copy.bin"));
        return out;
    }

    ClientEnvironment environment;
    QTemporaryDir dir;
    FakeTenantServer server;
    FakePublishedFiles files;
};

// Any exception that is not a DownloadFailure counts as a File error; caught only receives what
// failsWith extracts.
DownloadFailure::Kind kindOf(const std::exception_ptr& failure) {
    DownloadFailure caught(DownloadFailure::Kind::Network, {});
    if (!failsWith<DownloadFailure>(failure, &caught))
        return DownloadFailure::Kind::File;
    return caught.kind();
}

} // namespace

class FileDownloadTest : public QObject {
    Q_OBJECT
private slots:
    void writesAPrivateFileWithItsDigest();
    void neverFollowsAnExistingName();
    void refusesOtherSchemes_data();
    void refusesOtherSchemes();
    void silenceIsATimeOut();
    void neverLogsTheQuery();
};

void FileDownloadTest::writesAPrivateFileWithItsDigest() {
    Fixture f;
    const QByteArray bytes(300000, 'x');
    f.files.publish("a.bin", bytes);
    DownloadRequest request = f.request("a.bin");
    // The expected digest is upper-cased, while the result is compared with the digest unchanged,
    // so the expected value must be accepted whatever its letter case.
    request.expectedSha256 = FakePublishedFiles::sha256Hex(bytes).toUpper();
    const DownloadResult result = QCoro::waitFor(FileDownload::fetch(request));
    QCOMPARE(result.bytes, bytes.size());
    QCOMPARE(result.sha256Hex, FakePublishedFiles::sha256Hex(bytes));
    // Readable by its owner only, never executable.
    QCOMPARE(QFile::permissions(request.targetPath),
             QFile::ReadOwner | QFile::WriteOwner | QFile::ReadUser | QFile::WriteUser);
    QCOMPARE(QFileInfo(request.targetPath).size(), bytes.size());
    const auto headers = f.server.requests().first().headers;
    // The identity encoding asks the server not to compress, so the bytes counted and hashed are
    // those of the file itself.
    QVERIFY(headers.contains({"Accept-Encoding", "identity"}));
}

void FileDownloadTest::neverFollowsAnExistingName() {
    Fixture f;
    f.files.publish("a.bin", "new");
    DownloadRequest request = f.request("a.bin");
    const QString victim = f.dir.filePath("victim");
    QFile file(victim);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write("keep");
    file.close();
    // The target name already exists as a link to victim. The fetch must fail as a File error
    // before it sends any request, so victim still holds keep and the server records nothing.
    QVERIFY(QFile::link(victim, request.targetPath));
    QCOMPARE(kindOf(failureOf(FileDownload::fetch(request))), DownloadFailure::Kind::File);
    QVERIFY(file.open(QIODevice::ReadOnly));
    QCOMPARE(file.readAll(), QByteArray("keep"));
    QVERIFY(f.server.requests().isEmpty());
}

void FileDownloadTest::refusesOtherSchemes_data() {
    QTest::addColumn<QString>("url");
    QTest::addColumn<QString>("redirect");
    QTest::newRow("file") << "file:///etc/hostname"
                          << "";
    QTest::newRow("ftp") << "ftp://127.0.0.1/x"
                         << "";
    QTest::newRow("no host") << "http:///x"
                             << "";
    QTest::newRow("redirect to a file") << ""
                                        << "file:///etc/hostname";
    QTest::newRow("redirect to ftp") << ""
                                     << "ftp://127.0.0.1/x";
}

void FileDownloadTest::refusesOtherSchemes() {
    QFETCH(QString, url);
    QFETCH(QString, redirect);
    Fixture f;
    DownloadRequest request = f.request("moved");
    if (!url.isEmpty())
        request.url = QUrl(url);
    f.files.publishReply("moved", FakeResponse::raw(302, {}, {{"Location", redirect.toUtf8()}}));
    const DownloadFailure::Kind kind = kindOf(failureOf(FileDownload::fetch(request)));
    // An empty url marks a redirect row: the request reaches the server and the 302 to another
    // scheme fails as Network. A bad starting URL fails as Refused.
    QCOMPARE(kind, url.isEmpty() ? DownloadFailure::Kind::Network : DownloadFailure::Kind::Refused);
    QVERIFY(!QFileInfo::exists(request.targetPath));
}

void FileDownloadTest::silenceIsATimeOut() {
    Fixture f; // scaled: 60 s of silence take 0.6 s
    // The reply sends one chunk and then holds the connection open, so the download stalls instead
    // of ending.
    f.files.publishReply("slow", FakeResponse::streamed({{0, "half"}}, FakeStream::End::HoldOpen,
                                                        200, "application/octet-stream"));
    DownloadRequest request = f.request("slow");
    const std::exception_ptr failure = failureOf(FileDownload::fetch(request));
    QCOMPARE(kindOf(failure), DownloadFailure::Kind::Timeout);
    QCOMPARE(failureText(failure), "下载停滞：60 秒内没有收到数据");
    // A stalled download must leave no partial file at the target.
    QVERIFY(!QFileInfo::exists(request.targetPath));
}

void FileDownloadTest::neverLogsTheQuery() {
    Fixture f;
    f.files.publish("a.bin", "x");
    DownloadRequest request = f.request("a.bin");
    request.url.setQuery("token=SECRET-GUEST-TOKEN");
    DebugCapture capture;
    QCoro::waitFor(FileDownload::fetch(request));
    // The second fetch asks for a name that was never published, so a failure gets logged too; the
    // new target name keeps it clear of the first download's file.
    request.url.setPath(request.url.path() + "-missing");
    request.targetPath += "2";
    failureOf(FileDownload::fetch(request));
    // The file name must appear in the torvane.api log, which proves logging happened; the missing
    // token checked below is therefore not mere silence.
    QVERIFY(capture.textsIn("torvane.api").join('\n').contains("a.bin"));
    for (const auto& line : capture.lines())
        QVERIFY2(!line.text.contains("SECRET"), qPrintable(line.text));
}

QTEST_GUILESS_MAIN(FileDownloadTest)
#include "tst_file_download.moc"
