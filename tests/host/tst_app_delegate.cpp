/*
 * Tests how AppDelegate takes in files to open and passes them to the UI library over a method
 * channel. Files arrive either as QFileOpenEvents, which the delegate sees as an application event
 * filter, or through openFiles. They wait in pendingPaths until the messenger finder returns a
 * messenger after applicationDidFinishLaunching, and are then sent once each, in arrival order.
 * Other tests check that launch files open as previewer screens once a MainWindow exists, and that
 * commandLinePaths and qtArgumentCount split arguments at the first "--". A further test checks
 * that a handover from a later start restores and activates a minimized window.
 */
#include "app_delegate.h"
#include "host_command_line.h"
#include "host_start.h"
#include "main_window.h"
#include "navigation/navigator.h"
#include "open_file_handler.h"
#include "platform/instance_endpoint.h"
#include "preview/file_previewer_screen.h"
#include "session/account_store.h"
#include "support/temp_preferences.h"

#include <QApplication>
#include <QDir>
#include <QFileOpenEvent>
#include <QTemporaryDir>
#include <QTest>

using namespace torvane;
using namespace torvane::testing;

namespace {

// The UI library's side of the channel: records the paths it is sent.
struct Receiver {
    // Each call is recorded as method:argument, for example openFile:/docs/a.pdf, so order and
    // content compare as a single list.
    Receiver() {
        MethodChannel(&messenger, QString::fromLatin1(OpenFileHandler::kChannelName))
            .setMethodCallHandler([this](const MethodCall& call) {
                calls.append(call.method + QLatin1Char(':') + call.arguments.toString());
                return MethodResult::success();
            });
    }
    BinaryMessenger messenger;
    QStringList calls;
};

// Files handed to the application as the desktop does it.
void openWithApplication(const QString& path) {
    QFileOpenEvent event(path);
    QCoreApplication::sendEvent(qApp, &event);
}

// The user's running client as later starts reach it.
class LaterStarts final : public InstanceEndpoint {
public:
    // Always answers First, so this process counts as the running client. handOver emits
    // pathsHandedOver directly, acting as a later start without a second process.
    Claim claim(const QStringList&) override { return Claim::First; }
    void handOver(const QStringList& paths) { emit pathsHandedOver(paths); }
};

} // namespace

class AppDelegateTest : public QObject {
    Q_OBJECT
private slots:
    void filesWaitForTheRootViewAndAreSentOnce();
    void noRootViewLooksElevenTimesThenStops();
    void launchFilesOpenInThePreviewer();
    void commandLineNamesFiles_data();
    void commandLineNamesFiles();
    void laterStartsBringTheWindowForward();
};

void AppDelegateTest::filesWaitForTheRootViewAndAreSentOnce() {
    Receiver receiver;
    AppDelegate delegate;
    // The delegate sees QFileOpenEvents only while it is installed as a filter on the application.
    qApp->installEventFilter(&delegate);
    int looks = 0;
    delegate.setMessengerFinder([&]() -> BinaryMessenger* {
        // Looks one to three find nothing and the fourth succeeds, so looks ends at 4 and both
        // queued paths go out on that look.
        return ++looks > 3 ? &receiver.messenger : nullptr; // the root view shows late
    });
    openWithApplication("/docs/a.pdf");
    // The empty path is not queued at all, so pendingPaths holds exactly two entries.
    openWithApplication(QString()); // sends nothing
    openWithApplication("/docs/b.docx");
    QCOMPARE(delegate.pendingPaths(), (QStringList{"/docs/a.pdf", "/docs/b.docx"}));
    delegate.applicationDidFinishLaunching();
    QTRY_COMPARE(receiver.calls, (QStringList{"openFile:/docs/a.pdf", "openFile:/docs/b.docx"}));
    QCOMPARE(looks, 4);
    QVERIFY(delegate.pendingPaths().isEmpty());

    // Found once: later files go straight through, in order, and nothing is sent again.
    openWithApplication("/docs/c.md");
    // The empty entry in the middle is skipped, just as with events, giving three new calls and
    // five in all.
    delegate.openFiles({"/docs/d.png", QString(), "/docs/e.log"});
    QTRY_COMPARE(receiver.calls.size(), 5);
    QCOMPARE(receiver.calls.mid(2),
             (QStringList{"openFile:/docs/c.md", "openFile:/docs/d.png", "openFile:/docs/e.log"}));
    // Waiting three retry intervals shows that no retry is still scheduled: there is no new look
    // and nothing is sent again.
    QTest::qWait(3 * AppDelegate::kRetryIntervalMs);
    QCOMPARE(receiver.calls.size(), 5);
    QCOMPARE(looks, 4);
    qApp->removeEventFilter(&delegate);
}

void AppDelegateTest::noRootViewLooksElevenTimesThenStops() {
    AppDelegate delegate;
    qApp->installEventFilter(&delegate);
    int looks = 0;
    delegate.setMessengerFinder([&]() -> BinaryMessenger* {
        ++looks;
        return nullptr;
    });
    openWithApplication("/docs/a.pdf");
    delegate.applicationDidFinishLaunching();
    // With no root view ever found, the delegate looks eleven times in all, within five seconds,
    // and then stops.
    QTRY_COMPARE_WITH_TIMEOUT(looks, 11, 5000);
    // The search has ended for good; paths stay queued.
    QTest::qWait(3 * AppDelegate::kRetryIntervalMs);
    QCOMPARE(looks, 11);
    openWithApplication("/docs/b.pdf");
    QCOMPARE(delegate.pendingPaths(), (QStringList{"/docs/a.pdf", "/docs/b.pdf"}));
    // Once the search has ended the messenger stays null, and new paths only join the queue.
    QVERIFY(!delegate.messenger());
    qApp->removeEventFilter(&delegate);
}

void AppDelegateTest::launchFilesOpenInThePreviewer() {
    TempPreferences prefs;
    AccountStore::resetForTests();
    QTemporaryDir dir;
    const QString a = dir.filePath("a.md"), b = dir.filePath("b.md");
    for (const QString& p : {a, b}) {
        QFile f(p);
        QVERIFY(f.open(QIODevice::WriteOnly));
    }
    AppDelegate delegate;
    delegate.openFiles({a, b}); // launched with two documents
    delegate.applicationDidFinishLaunching();
    // The window is shown only after a retry interval has passed without a root view, so a later
    // look must still find it.
    QTest::qWait(AppDelegate::kRetryIntervalMs + 50);
    QVERIFY(!delegate.messenger());
    auto window = std::make_unique<MainWindow>(); // keeps the test's stores registered
    window->show();
    QTRY_VERIFY(delegate.messenger());

    QTRY_VERIFY(Navigator::application());
    Navigator* nav = Navigator::application();
    // Depth 3 means the screen at index 0 plus one previewer per file, with a at index 1 and b at
    // index 2, in the order given.
    QTRY_COMPARE(nav->depth(), 3);
    QCOMPARE(qobject_cast<FilePreviewerScreen*>(nav->at(1))->params().localPath, a);
    QCOMPARE(qobject_cast<FilePreviewerScreen*>(nav->at(2))->params().localPath, b);
}

void AppDelegateTest::commandLineNamesFiles_data() {
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QStringList>("paths");
    // Relative names are resolved against the current folder; absolute names are kept as given,
    // spaces included.
    const QString here = QDir::currentPath() + QLatin1Char('/');
    QTest::newRow("files") << QStringList{"prog", "a.md", "/docs/b c.pdf"}
                           << QStringList{here + "a.md", "/docs/b c.pdf"};
    QTest::newRow("options are not files")
        << QStringList{"prog", "-x", "a.md", "--sync"} << QStringList{here + "a.md"};
    // Options before the first "--" are skipped. After it every argument is a file name, including
    // a second "--" and "-".
    QTest::newRow("after -- every argument is a file")
        << QStringList{"prog", "-x", "--", "-b.md", "--", "-"}
        << QStringList{here + "-b.md", here + "--", here + "-"};
    QTest::newRow("nothing") << QStringList{"prog"} << QStringList{};
}

void AppDelegateTest::commandLineNamesFiles() {
    QFETCH(QStringList, arguments);
    QFETCH(QStringList, paths);
    QCOMPARE(commandLinePaths(arguments), paths);

    // Qt reads only what comes before the first "--".
    QList<QByteArray> bytes;
    for (const QString& arg : arguments)
        bytes.append(arg.toUtf8());
    std::vector<char*> argv;
    for (QByteArray& arg : bytes)
        argv.push_back(arg.data());
    // Qt must see only the arguments before the first "--", or all of them when there is none. For
    // prog -x -- … that count is 2.
    const qsizetype end = arguments.indexOf(QStringLiteral("--"));
    QCOMPARE(qsizetype(qtArgumentCount(int(argv.size()), argv.data())),
             end < 0 ? arguments.size() : end);
}

void AppDelegateTest::laterStartsBringTheWindowForward() {
    TempPreferences prefs;
    AccountStore::resetForTests();
    QTemporaryDir dir;
    const QString a = dir.filePath("a.md"), b = dir.filePath("b.md");
    for (const QString& p : {a, b}) {
        QFile f(p);
        QVERIFY(f.open(QIODevice::WriteOnly));
    }
    AppDelegate delegate;
    auto window = std::make_unique<MainWindow>();
    LaterStarts endpoint;
    // The endpoint is wired to the delegate and window before the window is shown or launching
    // finishes.
    acceptLaterStarts(endpoint, delegate, *window);
    window->show();
    delegate.applicationDidFinishLaunching();
    QTRY_VERIFY(delegate.messenger());
    QTRY_VERIFY(Navigator::application());

    // The user has put it away and works in another window.
    window->showMinimized();
    QWidget other;
    other.show();
    other.activateWindow();
    QTRY_VERIFY(other.isActiveWindow());

    // Handing over two paths must restore and activate the minimized window, then push one
    // previewer for each path in order.
    endpoint.handOver({a, b});
    QTRY_VERIFY(window->isActiveWindow());
    QVERIFY(!window->isMinimized());
    Navigator* nav = Navigator::application();
    QTRY_COMPARE(nav->depth(), 3);
    QCOMPARE(qobject_cast<FilePreviewerScreen*>(nav->at(1))->params().localPath, a);
    QCOMPARE(qobject_cast<FilePreviewerScreen*>(nav->at(2))->params().localPath, b);
}

QTEST_MAIN(AppDelegateTest)
#include "tst_app_delegate.moc"
