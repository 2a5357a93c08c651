// The endpoint through which later starts reach the user's running client: what it reads from
// a peer, which folders and peers it trusts.

#include "platform/hand_over_message.h"
#include "platform/local_instance_endpoint.h"
#include "platform/user_runtime_folder.h"
#include "support/client_environment.h"
#include "support/debug_capture.h"

#include <QDir>
#include <QElapsedTimer>
#include <QLocalSocket>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QtEndian>

#include <atomic>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

using namespace torvane;
using namespace torvane::testing;
using State = hand_over::Reader::State;

// Registers Reader::State as a metatype so it can serve as a QTest data column (addColumn<State>)
// and be fetched with QFETCH.
Q_DECLARE_METATYPE(State)

namespace {

// Encodes a value as 4 big-endian bytes. For example, 2 becomes 00 00 00 02. The message format
// uses this encoding for both the path count and each path length.
QByteArray be32(quint32 value) {
    QByteArray bytes(4, '\0');
    qToBigEndian(value, bytes.data());
    return bytes;
}

// A message header is the 4-byte tag followed by the path count. For example, header(2) is 8
// bytes.
QByteArray header(quint32 count) {
    return QByteArray("TVO2") + be32(count);
}

// A path on the wire is its byte length followed by its raw bytes. For example, "/a.pdf" becomes
// 00 00 00 06 followed by its 6 bytes, 10 bytes in all.
QByteArray pathBytes(const QByteArray& name) {
    return be32(static_cast<quint32>(name.size())) + name;
}

// The chmod after mkpath sets the exact mode asked for, so the process umask cannot narrow it. The
// path is returned so that calls can be nested. Errors from either call are not checked.
QString makeFolder(const QString& path, int mode) {
    QDir().mkpath(path);
    ::chmod(QFile::encodeName(path).constData(), static_cast<mode_t>(mode));
    return path;
}

// Another user, as far as the code under test can tell.
uid_t otherUser() {
    // This uid differs from the effective uid, so the code under test sees the process as
    // belonging to a different user.
    return ::geteuid() + 4242;
}

} // namespace

class InstanceEndpointTest : public QObject {
    Q_OBJECT
private slots:
    void readerBoundsWhatAPeerSends_data();
    void readerBoundsWhatAPeerSends();
    void manyPathsTravelInBoundedMessagesInOrder();
    void onlyAFolderPrivateToTheUserIsUsed_data();
    void onlyAFolderPrivateToTheUserIsUsed();
    void laterStartHandsOverToTheFirst();
    void stoppedClientOpensNothingOfAStartThatGaveUp();
    void peersOfAnotherUserAreNeverRead();
    void anotherUsersEndpointIsNeverUsed();
    void silentPeerIsCutOff();
};

// Each row gives the bytes a peer sends, the state the Reader must end in, and the paths it must
// yield. Incomplete and invalid rows yield no paths.
void InstanceEndpointTest::readerBoundsWhatAPeerSends_data() {
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<State>("state");
    QTest::addColumn<QStringList>("paths");
    // 8 header bytes + 10 for "/a.pdf" + 11 for "/b c.md" = 29 bytes.
    const QByteArray two = header(2) + pathBytes("/a.pdf") + pathBytes("/b c.md");
    QTest::newRow("two paths") << two << State::Complete << QStringList{"/a.pdf", "/b c.md"};
    QTest::newRow("no paths") << header(0) << State::Complete << QStringList{};
    // Without its last byte the message is still NeedMore, and no path is reported before the
    // message is complete, not even the first whole one.
    QTest::newRow("not yet all") << two.left(two.size() - 1) << State::NeedMore << QStringList{};
    QTest::newRow("another protocol")
        << QByteArray("GET / HTTP/1.1\r\n\r\n") << State::Invalid << QStringList{};
    // One byte past a complete message makes the whole input Invalid, and the two paths already
    // read are not reported.
    QTest::newRow("bytes after the message") << two + "x" << State::Invalid << QStringList{};
    // Only a header is sent here, so the count alone must be enough to refuse the message.
    QTest::newRow("more paths than allowed")
        << header(hand_over::kMaxPaths + 1) << State::Invalid << QStringList{};
    // Refused from its length alone, before its bytes are buffered.
    QTest::newRow("a path longer than any that opens")
        << header(1) + be32(hand_over::kMaxPathBytes + 1) << State::Invalid << QStringList{};
    // The explicit size keeps the embedded NUL, which the const char* constructor would otherwise
    // cut off at.
    QTest::newRow("a NUL inside a path")
        << header(1) + pathBytes(QByteArray("/a\0b", 4)) << State::Invalid << QStringList{};
    // Each path added is exactly kMaxPathBytes long, so no single path is over its limit. The loop
    // stops as soon as the buffer is larger than kMaxMessageBytes.
    QByteArray huge = header(hand_over::kMaxPaths);
    while (huge.size() <= hand_over::kMaxMessageBytes)
        huge += pathBytes(QByteArray(hand_over::kMaxPathBytes, 'x'));
    QTest::newRow("more bytes than a message holds") << huge << State::Invalid << QStringList{};
}

void InstanceEndpointTest::readerBoundsWhatAPeerSends() {
    QFETCH(QByteArray, bytes);
    QFETCH(State, state);
    QFETCH(QStringList, paths);
    // As the socket delivers them: in pieces of any size.
    for (const int piece : {1, 7, 65536}) {
        hand_over::Reader reader;
        // mid() stops at the end of the array, so the last piece may be shorter than the others.
        for (qsizetype at = 0; at < bytes.size(); at += piece)
            reader.feed(bytes.mid(at, piece));
        QCOMPARE(reader.state(), state);
        QCOMPARE(reader.paths(), paths);
    }
}

// 2500 paths of 600 characters each are too many for one message, so encode() must split them
// across several messages, each within kMaxMessageBytes. Reading the messages one by one and
// concatenating the results must restore the original order.
void InstanceEndpointTest::manyPathsTravelInBoundedMessagesInOrder() {
    QStringList paths;
    for (int i = 0; i < 2500; ++i)
        paths.append(QStringLiteral("/files/%1/").arg(i) + QString(600, QChar(u'文')));
    const QString tooLong = QLatin1Char('/') + QString(hand_over::kMaxPathBytes, QLatin1Char('x'));
    const QList<QByteArray> messages = hand_over::encode(QStringList{tooLong} + paths);
    QVERIFY(messages.size() > 2);
    QStringList received;
    for (const QByteArray& message : messages) {
        QVERIFY(message.size() <= hand_over::kMaxMessageBytes);
        hand_over::Reader reader;
        QCOMPARE(reader.feed(message), State::Complete);
        received += reader.paths();
    }
    QCOMPARE(received, paths); // the path no system call could open is left out
    // Even an empty list encodes to exactly one message.
    QCOMPARE(hand_over::encode({}).size(), 1);
}

// Each row describes how the runtime, state and fallback folders are laid out, and which one
// userRuntimeFolder must return. Across the rows, the runtime folder is preferred, then the state
// folder, then the fallback, and otherwise none.
void InstanceEndpointTest::onlyAFolderPrivateToTheUserIsUsed_data() {
    QTest::addColumn<QString>("runtime");  // how the runtime folder is, under the test's folder
    QTest::addColumn<QString>("state");    // how the user's state folder is
    QTest::addColumn<QString>("fallback"); // how the fallback is when the test starts
    QTest::addColumn<bool>("otherUser");
    QTest::addColumn<QString>("chosen"); // "runtime", "state", "fallback" or "none"
    QTest::newRow("the runtime folder") << "0700"
                                        << "0700"
                                        << "missing" << false << "runtime";
    // A runtime folder that others may enter is passed over for the state folder.
    QTest::newRow("others may enter the runtime folder") << "0755"
                                                         << "0700"
                                                         << "missing" << false << "state";
    // A symlink is refused even though its target is private.
    QTest::newRow("a link to a private folder") << "link"
                                                << "0700"
                                                << "missing" << false << "state";
    // A relative runtime path is refused even though it resolves to the private folder.
    QTest::newRow("a relative runtime folder") << "relative"
                                               << "0700"
                                               << "missing" << false << "state";
    // A state folder with mode 0755 is still usable, since only its owner can create names in it.
    QTest::newRow("no runtime folder") << "unset"
                                       << "0755"
                                       << "missing" << false << "state";
    // Anybody may create names in the temporary folder, nobody but the user in the state folder.
    QTest::newRow("another user made the fallback first") << "unset"
                                                          << "0700"
                                                          << "0777" << false << "state";
    QTest::newRow("the state folder left open before") << "unset"
                                                       << "open"
                                                       << "missing" << false << "state";
    // A state folder that others may write to is passed over for the fallback.
    QTest::newRow("a state folder others may change") << "unset"
                                                      << "0777"
                                                      << "missing" << false << "fallback";
    // A state path with a 120-character component is passed over for the fallback.
    QTest::newRow("a state folder too deep for a socket") << "unset"
                                                          << "deep"
                                                          << "missing" << false << "fallback";
    // A fallback that already exists with mode 0700 is reused.
    QTest::newRow("the fallback made before") << "unset"
                                              << "unset"
                                              << "0700" << false << "fallback";
    // A fallback that others may enter, or that is a symlink, leaves no folder at all.
    QTest::newRow("a fallback others may enter") << "unset"
                                                 << "unset"
                                                 << "0777" << false << "none";
    QTest::newRow("a fallback that is a link") << "unset"
                                               << "unset"
                                               << "link" << false << "none";
    // Folders of the test's own user, as seen by somebody else.
    QTest::newRow("another user's folders") << "0700"
                                            << "0700"
                                            << "0700" << true << "none";
}

void InstanceEndpointTest::onlyAFolderPrivateToTheUserIsUsed() {
    QFETCH(QString, runtime);
    QFETCH(QString, state);
    QFETCH(QString, fallback);
    QFETCH(bool, otherUser);
    QFETCH(QString, chosen);
    QTemporaryDir dir;
    // The uid the folder is requested for; for the other-user row it differs from the owner of
    // every folder created here.
    const uid_t uid = otherUser ? ::otherUser() : ::geteuid();
    // A sticky, world-writable folder in the style of /tmp, under which the fallback is created.
    const QString temp = makeFolder(dir.filePath("tmp"), 01777);
    // The fallback name is built from the requesting uid, so the other-user row looks up a name of
    // its own.
    const QString fallbackPath = temp + QStringLiteral("/torvane_desktop-%1").arg(uid);
    const QString privateTarget = makeFolder(dir.filePath("private"), 0700);

    QString runtimePath;
    if (runtime == "link") {
        runtimePath = dir.filePath("runtime");
        QVERIFY(QFile::link(privateTarget, runtimePath));
    } else if (runtime == "relative") {
        QVERIFY(QDir::setCurrent(dir.path()));
        runtimePath = QStringLiteral("private");
    } else if (runtime != "unset") {
        runtimePath = makeFolder(dir.filePath("runtime"), runtime.toInt(nullptr, 8));
    }
    QString statePath;
    const QString host = QStringLiteral("desk/1");
    // Expected state folder name for host "desk/1"; the '/' appears as '_'.
    const QString stateFolderName = QStringLiteral("/torvane_desktop-desk_1");
    if (state == "deep") {
        statePath = makeFolder(dir.filePath(QString(120, 'd')), 0700);
    } else if (state == "open") {
        statePath = makeFolder(dir.filePath("state"), 0700);
        // Creates the subfolder in advance, open at 0755.
        makeFolder(statePath + stateFolderName, 0755);
    } else if (state != "unset") {
        statePath = makeFolder(dir.filePath("state"), state.toInt(nullptr, 8));
    }
    if (fallback == "link")
        QVERIFY(QFile::link(privateTarget, fallbackPath));
    else if (fallback != "missing")
        makeFolder(fallbackPath, fallback.toInt(nullptr, 8));

    const std::optional<QString> folder =
        userRuntimeFolder(uid, runtimePath, statePath, host, temp);
    QDir::setCurrent(QDir::tempPath());
    if (chosen == "none") {
        QCOMPARE(folder, std::nullopt);
        return;
    }
    // Maps the row's expected choice to a path. A state choice is the subfolder inside the state
    // folder, not the state folder itself.
    const QString expected = chosen == "runtime" ? runtimePath
                             : chosen == "state" ? statePath + stateFolderName
                                                 : fallbackPath;
    QCOMPARE(folder.value_or(QString()), expected);
    // Whichever folder is chosen must be private to the requesting uid.
    QVERIFY(isPrivateFolder(*folder, uid));
}

void InstanceEndpointTest::laterStartHandsOverToTheFirst() {
    QTemporaryDir dir;
    LocalInstanceEndpoint first(dir.path(), ::geteuid());
    QCOMPARE(first.claim({"/a.pdf"}), InstanceEndpoint::Claim::First);
    QSignalSpy handed(&first, &InstanceEndpoint::pathsHandedOver);

    // The later start blocks while it hands over; the first answers from its event loop.
    std::atomic<int> claim = -1;
    // The later start's claim blocks while it hands the paths over.
    std::thread later([&] {
        LocalInstanceEndpoint endpoint(dir.path(), ::geteuid());
        claim = static_cast<int>(endpoint.claim({"/b.md", "/c d.md"}));
    });
    // QTRY_VERIFY processes events while it waits, which is what lets the first endpoint answer.
    // Joining the thread before this would block for good.
    QTRY_VERIFY(claim != -1);
    later.join();
    QCOMPARE(claim.load(), static_cast<int>(InstanceEndpoint::Claim::HandedOver));
    QCOMPARE(handed.size(), 1);
    // The handed-over paths arrive together in one signal and in the order they were sent.
    QCOMPARE(handed[0][0].toStringList(), (QStringList{"/b.md", "/c d.md"}));
}

void InstanceEndpointTest::stoppedClientOpensNothingOfAStartThatGaveUp() {
    ClientEnvironment env(0.05); // the later start waits half a second
    DebugCapture debug;
    QTemporaryDir dir;
    LocalInstanceEndpoint first(dir.path(), ::geteuid());
    // A claim with no paths still makes this endpoint the first.
    QCOMPARE(first.claim({}), InstanceEndpoint::Claim::First);
    QSignalSpy handed(&first, &InstanceEndpoint::pathsHandedOver);

    // While the later start waits, the running client's event loop does not run (stopped).
    std::atomic<int> claim = -1;
    std::thread later([&] {
        LocalInstanceEndpoint endpoint(dir.path(), ::geteuid());
        claim = static_cast<int>(endpoint.claim({"/b.md"}));
    });
    // Joining at once keeps the event loop from running, so the first endpoint never answers and
    // the later start reports NoAnswer.
    later.join();
    QCOMPARE(claim.load(), static_cast<int>(InstanceEndpoint::Claim::NoAnswer));

    // Resumed, it reads what the later start sent, and opens nothing: that start has said the
    // files were not taken.
    const auto settled = [&] {
        return !handed.isEmpty() ||
               debug.textsIn("torvane.host")
                   .contains(
                       QStringLiteral("a later start gave up waiting; its files stay closed"));
    };
    QTRY_VERIFY(settled());
    QCOMPARE(handed.size(), 0);
}

void InstanceEndpointTest::peersOfAnotherUserAreNeverRead() {
    QTemporaryDir dir;
    // An endpoint of another user: the test's own process is a stranger to it.
    LocalInstanceEndpoint endpoint(dir.path(), otherUser());
    QCOMPARE(endpoint.claim({}), InstanceEndpoint::Claim::First);
    QSignalSpy handed(&endpoint, &InstanceEndpoint::pathsHandedOver);
    QLocalSocket peer;
    QByteArray answer;
    connect(&peer, &QLocalSocket::readyRead, this, [&] { answer += peer.readAll(); });
    peer.connectToServer(endpoint.socketPath());
    QVERIFY(peer.waitForConnected());
    peer.write(hand_over::encode({"/a.pdf"}).first());
    // The endpoint drops the connection without a reply, and emits no signal.
    QTRY_COMPARE(peer.state(), QLocalSocket::UnconnectedState);
    QCOMPARE(answer, QByteArray()); // not even an acknowledgement
    QCOMPARE(handed.size(), 0);
}

void InstanceEndpointTest::anotherUsersEndpointIsNeverUsed() {
    // Somebody else finds this user's socket in their folder: as a file it is not theirs; owned
    // by them (only root can stage that) the process listening on it is still not theirs.
    for (const bool chowned : {false, true}) {
        QTemporaryDir dir;
        LocalInstanceEndpoint running(dir.path(), ::geteuid());
        QCOMPARE(running.claim({}), InstanceEndpoint::Claim::First);
        QSignalSpy handed(&running, &InstanceEndpoint::pathsHandedOver);
        if (chowned) {
            // QSKIP ends the whole test function, so the unchowned case has already run by this
            // point.
            if (::geteuid() != 0)
                QSKIP("only root can give the socket to another user");
            QCOMPARE(::chown(QFile::encodeName(running.socketPath()).constData(), otherUser(),
                             static_cast<gid_t>(-1)),
                     0);
        }
        LocalInstanceEndpoint stranger(dir.path(), otherUser());
        // The stranger becomes First rather than handing over to this user's running endpoint.
        QCOMPARE(stranger.claim({"/secret.pdf"}), InstanceEndpoint::Claim::First);
        // Gives any stray connection time to be served before the test checks that nothing was
        // handed over.
        QTest::qWait(50);
        QCOMPARE(handed.size(), 0);
    }
}

void InstanceEndpointTest::silentPeerIsCutOff() {
    QTemporaryDir dir;
    LocalInstanceEndpoint endpoint(dir.path(), ::geteuid());
    QCOMPARE(endpoint.claim({}), InstanceEndpoint::Claim::First);
    QLocalSocket peer;
    peer.connectToServer(endpoint.socketPath());
    QVERIFY(peer.waitForConnected());
    // Only a header for 3 paths is sent, so the reader can only wait for more.
    peer.write(header(3)); // and then nothing
    QElapsedTimer clock;
    clock.start();
    // The peer must be cut off within four times the read timeout, but not before half of it has
    // passed. This shows the cut comes from the timeout and not from an immediate refusal.
    QTRY_COMPARE_WITH_TIMEOUT(peer.state(), QLocalSocket::UnconnectedState,
                              4 * LocalInstanceEndpoint::kPeerReadTimeoutMs);
    QVERIFY(clock.elapsed() >= LocalInstanceEndpoint::kPeerReadTimeoutMs / 2);
}

QTEST_MAIN(InstanceEndpointTest)
#include "tst_instance_endpoint.moc"
