/*
 * Tests LocalCommandRun, Utf8StreamDecoder and the clean_disk action against the fake server, with
 * HOME pointed at a fresh temporary folder and the XDG cache and data variables unset so that
 * locations follow from HOME. runToEnd() starts a run, collects its chunk and finished signals,
 * and waits up to 10 s for the reported signal. The cases read the server's records right after
 * that wait, so the result post must already have arrived when reported fires. Locally, chunks are
 * kept as "out:"/"err:", while the device fake keeps the posted ones as "stdout:"/"stderr:".
 * cleanup() waits until no run is alive before it ends the session and restores HOME.
 */
#include "api/api_client.h"
#include "device/clean_disk.h"
#include "device/local_command_run.h"
#include "device/utf8_stream_decoder.h"
#include "platform/instance_endpoint.h"
#include "support/client_environment.h"
#include "support/client_teardown.h"
#include "support/fake_device_api.h"
#include "support/fake_tenant_server.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>
#include <QUrl>

#include <atomic>
#include <thread>

using namespace torvane;
using namespace torvane::testing;

// Running an approved request: output decoded and reported in order, the result after it, and
// the built-in clean-up that moves caches into the trash instead of deleting anything. HOME is
// a temporary folder for every case.
class LocalCommandTest : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();

    void decoderJoinsSplitCharacters_data();
    void decoderJoinsSplitCharacters();
    void chunksAndResultGoOutInOrder();
    void emptyToolCallIdRunsButReportsNothing();
    void inputIsClosedAtStart();
    void splitCharactersAndMalformedBytesAreDecoded();
    void startFailureReportsMinusOneAndItsReason();
    void manyPiecesReachTheServerWholeAndInOrder();
    void cleanDiskMovesCachesIntoTheTrash();
    void cleanDiskLeavesTheRunningClientsEndpoint();

private:
    // Runs the request to its reported end; the chunks it emitted, as "out:a" / "err:b".
    QStringList runToEnd(const LocalToolInvoke& invoke, LocalCommandRun::Options options = {});
    // Builds a request with only an id and a command set.
    static LocalToolInvoke shell(const QString& id, const QString& command);

    std::unique_ptr<ClientEnvironment> env_;
    // The temporary HOME, removed in cleanup after HOME is put back from savedHome_.
    std::unique_ptr<QTemporaryDir> home_;
    QByteArray savedHome_;
    std::unique_ptr<FakeTenantServer> server_;
    std::unique_ptr<FakeDeviceApi> device_;
    std::shared_ptr<ApiClient> client_;
    // The code from the last run's finished signal; runToEnd clears it first, so a run that never
    // finishes leaves it empty.
    std::optional<int> exitCode_;
};

void LocalCommandTest::init() {
    env_ = std::make_unique<ClientEnvironment>(0.01);
    home_ = std::make_unique<QTemporaryDir>();
    QVERIFY(home_->isValid());
    savedHome_ = qgetenv("HOME");
    // Every path under ~ used by these runs lands in the temporary folder.
    qputenv("HOME", home_->path().toUtf8());
    // Unset so that cache and trash locations come from HOME rather than from the caller's
    // environment.
    qunsetenv("XDG_CACHE_HOME");
    qunsetenv("XDG_DATA_HOME");
    server_ = std::make_unique<FakeTenantServer>();
    QVERIFY(server_->listen());
    server_->loadDemoData();
    device_ = std::make_unique<FakeDeviceApi>(*server_);
    client_ = ApiClient::create(server_->serverUrl());
    client_->setToken(server_->issueToken(QStringLiteral("star-mfg"), QStringLiteral("admin")));
}

void LocalCommandTest::cleanup() {
    // Waits until no LocalCommandRun is alive before the client and the server go.
    QTRY_COMPARE(LocalCommandRun::liveCount(), 0);
    client_->endSession();
    client_.reset();
    QVERIFY(settleClients());
    device_.reset();
    server_.reset();
    // HOME is put back before the temporary folder is removed.
    qputenv("HOME", savedHome_);
    home_.reset();
    env_.reset();
}

LocalToolInvoke LocalCommandTest::shell(const QString& id, const QString& command) {
    LocalToolInvoke invoke;
    invoke.toolCallId = id;
    invoke.command = command;
    return invoke;
}

QStringList LocalCommandTest::runToEnd(const LocalToolInvoke& invoke,
                                       LocalCommandRun::Options options) {
    QStringList chunks;
    bool reported = false;
    exitCode_.reset();
    // The signals are connected only after start returns, so the run must not emit any of them
    // before control reaches the event loop.
    LocalCommandRun* run = LocalCommandRun::start(client_, invoke, std::move(options));
    connect(run, &LocalCommandRun::chunk, this, [&](const QString& text, bool isStderr) {
        chunks << (isStderr ? "err:" : "out:") + text;
    });
    connect(run, &LocalCommandRun::finished, this, [&](int code) { exitCode_ = code; });
    connect(run, &LocalCommandRun::reported, this, [&] { reported = true; });
    // qWaitFor turns the event loop for up to 10 s; on timeout only a warning is written, and the
    // case then fails on its own checks.
    if (!QTest::qWaitFor([&] { return reported; }, 10000))
        qWarning("the run did not report its result in time");
    return chunks;
}

void LocalCommandTest::decoderJoinsSplitCharacters_data() {
    QTest::addColumn<QList<QByteArray>>("pieces");
    QTest::addColumn<QString>("text");
    // The three UTF-8 bytes of 中.
    const QByteArray zhong = "\xe4\xb8\xad"; // 中
    // A four-byte sequence, fed in one byte per push in the row below.
    const QByteArray smile = "\xf0\x9f\x98\x80";
    QTest::newRow("whole") << QList<QByteArray>{zhong} << QStringLiteral("中");
    // A character split after its first byte must be held back until the rest arrives.
    QTest::newRow("split after 1") << QList<QByteArray>{zhong.left(1), zhong.mid(1)} << "中";
    // Split after two bytes, with ASCII on either side: the joined output is still one 中 between
    // "a" and "b".
    QTest::newRow("split after 2")
        << QList<QByteArray>{"a" + zhong.left(2), zhong.mid(2) + "b"} << "a中b";
    QTest::newRow("four bytes, one by one")
        << QList<QByteArray>{smile.left(1), smile.mid(1, 1), smile.mid(2, 1), smile.mid(3)}
        << QString::fromUtf8(smile);
    // An invalid byte becomes one U+FFFD, and decoding carries on with "b".
    QTest::newRow("malformed goes on") << QList<QByteArray>{"a\xff", "b"} << "a\uFFFDb";
    // Bytes still pending at finish() become a single U+FFFD: two bytes of 中 give one replacement,
    // not two.
    QTest::newRow("cut at the end") << QList<QByteArray>{"x" + zhong.left(2)} << "x\uFFFD";
}

void LocalCommandTest::decoderJoinsSplitCharacters() {
    QFETCH(QList<QByteArray>, pieces);
    QFETCH(QString, text);
    Utf8StreamDecoder decoder;
    QString out;
    for (const QByteArray& piece : pieces)
        out += decoder.push(piece);
    // finish() flushes whatever push held back.
    out += decoder.finish();
    QCOMPARE(out, text);
}

void LocalCommandTest::chunksAndResultGoOutInOrder() {
    const QStringList chunks =
        runToEnd(shell("t1", QStringLiteral("printf a; sleep 0.2; printf b >&2; exit 3")));
    QCOMPARE(chunks, (QStringList{"out:a", "err:b"}));
    QCOMPARE(exitCode_, std::optional<int>(3));
    QCOMPARE(device_->chunksOf("t1"), (QStringList{"stdout:a", "stderr:b"}));
    QCOMPARE(device_->toolResults.size(), 1);
    // The result body's keys come in this order: toolCallId, code, stdout, stderr.
    QCOMPARE(device_->toolResults[0].bodyKeys(),
             (std::vector<std::string>{"toolCallId", "code", "stdout", "stderr"}));
    QCOMPARE(jsonText(*device_->resultOf("t1")),
             QStringLiteral(R"({"toolCallId":"t1","code":3,"stdout":"a","stderr":"b"})"));
    // Reports carry the session's bearer token.
    const auto posts = server_->requestsTo("POST", "/api/agent/client/tool-stream");
    // Two stream posts, one per chunk; both carry the bearer token.
    QCOMPARE(posts.size(), 2);
    QCOMPARE(posts[0].header("Authorization"), "Bearer " + client_->token()->toUtf8());
}

void LocalCommandTest::emptyToolCallIdRunsButReportsNothing() {
    const QString marker = home_->filePath(QStringLiteral("ran"));
    // The marker file proves the command ran even though nothing is reported.
    runToEnd(shell(QString(), QStringLiteral("echo hi; touch '%1'").arg(marker)));
    QVERIFY(QFile::exists(marker));
    QCOMPARE(exitCode_, std::optional<int>(0));
    // A short wait lets any stray post arrive before the check that there is none.
    QTest::qWait(50);
    QVERIFY(server_->requestsTo("POST", "/api/agent/client/tool-stream").isEmpty());
    QVERIFY(server_->requestsTo("POST", "/api/agent/client/tool-result").isEmpty());
}

void LocalCommandTest::inputIsClosedAtStart() {
    // Without closed input, `cat` would wait for ever.
    runToEnd(shell("t2", QStringLiteral("cat; read line; echo \"done $?\"")));
    QCOMPARE(exitCode_, std::optional<int>(0));
    // cat sees end of input at once and read fails with status 1, so the output is "done 1".
    QCOMPARE(textAt(*device_->resultOf("t2"), "stdout"), QStringLiteral("done 1\n"));
}

void LocalCommandTest::splitCharactersAndMalformedBytesAreDecoded() {
    // The octal escapes write the three bytes of 中 in two writes 100 ms apart, then an invalid
    // byte followed by x on stderr.
    runToEnd(shell("t3", QStringLiteral("printf '\\344\\270'; sleep 0.1; printf '\\255\\n'; "
                                        "printf '\\377x' >&2")));
    QCOMPARE(textAt(*device_->resultOf("t3"), "stdout"), QStringLiteral("中\n"));
    QCOMPARE(textAt(*device_->resultOf("t3"), "stderr"), QStringLiteral("\uFFFDx"));
    // With the "stdout:" prefixes stripped, the joined chunks hold 中 whole, so no chunk boundary
    // falls inside it.
    QCOMPARE(device_->chunksOf("t3").join(QString()).remove(QStringLiteral("stdout:")),
             QStringLiteral("中\n") + QStringLiteral("stderr:\uFFFDx"));
}

void LocalCommandTest::startFailureReportsMinusOneAndItsReason() {
    LocalCommandRun::Options options;
    // A shell path that does not exist, so the process cannot start.
    options.shell = home_->filePath(QStringLiteral("no-such-shell"));
    const QStringList chunks = runToEnd(shell("t4", QStringLiteral("echo never")), options);
    // A start failure emits no chunks; its reason goes only into the result's stderr.
    QVERIFY(chunks.isEmpty());
    QCOMPARE(exitCode_, std::optional<int>(-1));
    const Json result = *device_->resultOf("t4");
    QCOMPARE(result["code"].get<int>(), -1);
    QCOMPARE(textAt(result, "stdout"), QString());
    QVERIFY2(textAt(result, "stderr").startsWith(QStringLiteral("本机执行异常：")),
             qPrintable(textAt(result, "stderr")));
}

void LocalCommandTest::manyPiecesReachTheServerWholeAndInOrder() {
    // Far more pieces than requests can go one by one: joined, the server still has it all,
    // in order, and the result comes after the last piece.
    server_->setDefaultDelay(5);
    // 400 stdout lines, plus a stderr line at every 50th: 8 in all.
    runToEnd(shell("t5", QStringLiteral("for i in $(seq 1 400); do echo \"line $i\"; "
                                        "[ $((i % 50)) -eq 0 ] && echo \"warn $i\" >&2; "
                                        "done; true")));
    QString expectedOut;
    QString expectedErr;
    for (int i = 1; i <= 400; ++i) {
        expectedOut += QStringLiteral("line %1\n").arg(i);
        if (i % 50 == 0)
            expectedErr += QStringLiteral("warn %1\n").arg(i);
    }
    QString out;
    QString err;
    // Rebuilds each stream from the posted pieces, in the order the server stored them.
    for (const FakeDeviceApi::ToolStream& piece : device_->toolStreams)
        (piece.stream == QLatin1String("stderr") ? err : out) += piece.chunk;
    QCOMPARE(out, expectedOut);
    QCOMPARE(err, expectedErr);
    const Json result = *device_->resultOf("t5");
    QCOMPARE(textAt(result, "stdout"), expectedOut);
    QCOMPARE(textAt(result, "stderr"), expectedErr);
    const QList<RecordedRequest> all = server_->requests();
    // The very last request to reach the server is the result.
    QCOMPARE(all.last().routePath, QStringLiteral("/api/agent/client/tool-result"));
}

void LocalCommandTest::cleanDiskMovesCachesIntoTheTrash() {
    const QDir home(home_->path());
    // A nested directory with a space in its name, which must move as a whole.
    QVERIFY(home.mkpath(QStringLiteral(".cache/app one/sub")));
    const QStringList names{QStringLiteral("app one"), QStringLiteral("日志.txt"),
                            QStringLiteral(".hidden"), QStringLiteral("100%.bin")};
    // The other three names (the first is the directory) become files: a non-ASCII name, a hidden
    // one, and one with a percent sign that the trash record must escape.
    for (const QString& name : names.mid(1)) {
        QFile file(home.filePath(QStringLiteral(".cache/") + name));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("cached");
    }
    // A file outside .cache that must survive the clean-up.
    QFile keep(home.filePath(QStringLiteral("keep.txt")));
    QVERIFY(keep.open(QIODevice::WriteOnly));
    keep.close();

    LocalToolInvoke invoke;
    invoke.toolCallId = QStringLiteral("c1");
    invoke.action = QStringLiteral("clean_disk");
    invoke.command = QStringLiteral("rm -rf \"$HOME\""); // the server's text never runs
    runToEnd(invoke);
    QCOMPARE(exitCode_, std::optional<int>(0));
    QVERIFY(QFile::exists(home.filePath(QStringLiteral("keep.txt"))));

    const Json result = *device_->resultOf("c1");
    // The first line of stdout is the fixed confirmation text; the second names the trash
    // location.
    const QStringList lines = textAt(result, "stdout").split('\n', Qt::SkipEmptyParts);
    QCOMPARE(lines.value(0), QStringLiteral("已安全移入废纸篓（可恢复，未永久删除）"));
    QVERIFY2(lines.value(1).contains(QStringLiteral("Trash")), qPrintable(lines.value(1)));
    // .cache is left with no entries, hidden ones included.
    QVERIFY(QDir(home.filePath(QStringLiteral(".cache")))
                .isEmpty(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot));

    // Each entry is in the trash under its name and the time, with a record of where it was.
    const QDir files(home.filePath(QStringLiteral(".local/share/Trash/files")));
    const QDir info(home.filePath(QStringLiteral(".local/share/Trash/info")));
    QStringList restored;
    for (const QString& entry :
         files.entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot)) {
        // A trashed name is the original name, a dot and at least nine digits; group 1 is the
        // original name.
        const QRegularExpressionMatch named =
            QRegularExpression(QStringLiteral("^(.+)\\.\\d{9,}$")).match(entry);
        QVERIFY2(named.hasMatch(), qPrintable(entry));
        QFile record(info.filePath(entry + QStringLiteral(".trashinfo")));
        QVERIFY2(record.open(QIODevice::ReadOnly), qPrintable(entry));
        // The record has three lines: the header, Path= and DeletionDate=.
        const QStringList fields = QString::fromUtf8(record.readAll()).split('\n');
        QCOMPARE(fields.value(0), QStringLiteral("[Trash Info]"));
        QVERIFY(fields.value(1).startsWith(QStringLiteral("Path=")));
        // The path is percent-encoded, so "100%.bin" only matches once decoded.
        const QString path = QUrl::fromPercentEncoding(fields.value(1).mid(5).toUtf8());
        QCOMPARE(path, home.filePath(QStringLiteral(".cache/") + named.captured(1)));
        QVERIFY(QRegularExpression(
                    QStringLiteral("^DeletionDate=\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\d$"))
                    .match(fields.value(2))
                    .hasMatch());
        restored << named.captured(1);
    }
    // Sorting both lists compares the sets of names, whatever order the trash lists them in.
    restored.sort();
    QStringList expected = names;
    expected.sort();
    QCOMPARE(restored, expected);
    // The directory moved whole, with its sub folder inside.
    QVERIFY(QFile::exists(files.filePath(
        files.entryList({QStringLiteral("app one.*")}, QDir::Dirs).value(0) + "/sub")));
}

void LocalCommandTest::cleanDiskLeavesTheRunningClientsEndpoint() {
    // No runtime folder: the endpoint is one of the home folder's.
    const QByteArray savedRuntime = qgetenv("XDG_RUNTIME_DIR");
    // Puts XDG_RUNTIME_DIR back even when a check fails and the case returns early.
    const auto restore = qScopeGuard([&] { qputenv("XDG_RUNTIME_DIR", savedRuntime); });
    qunsetenv("XDG_RUNTIME_DIR");
    qunsetenv("XDG_STATE_HOME");
    const std::unique_ptr<InstanceEndpoint> running = InstanceEndpoint::forThisUser();
    // This process claims first, as a running client would.
    QCOMPARE(running->claim({}), InstanceEndpoint::Claim::First);

    LocalToolInvoke invoke;
    invoke.toolCallId = QStringLiteral("c1");
    invoke.action = QStringLiteral("clean_disk");
    // No command is set; clean_disk still runs its built-in clean-up over the temporary HOME.
    runToEnd(invoke);
    QCOMPARE(exitCode_, std::optional<int>(0));

    // A later start still finds the running client and hands its files over.
    std::atomic<int> claim = -1;
    std::thread later(
        [&] { claim = static_cast<int>(InstanceEndpoint::forThisUser()->claim({"/a.md"})); });
    QTRY_VERIFY(claim != -1);
    later.join();
    QCOMPARE(claim.load(), static_cast<int>(InstanceEndpoint::Claim::HandedOver));
}

QTEST_MAIN(LocalCommandTest)
#include "tst_local_command.moc"
