#include "app_delegate.h"
#include "main_window.h"
#include "navigation/navigator.h"
#include "placeholders/file_previewer_placeholder.h"
#include "session/account_store.h"
#include "support/temp_preferences.h"

#include <QApplication>
#include <QTemporaryDir>
#include <QTest>

using namespace torvane;
using namespace torvane::testing;

class AppDelegateTest : public QObject {
    Q_OBJECT
private slots:
    void pathsWaitForTheEngineAndAreSentOnce();
    void engineNotFoundKeepsPathsQueued();
};

void AppDelegateTest::pathsWaitForTheEngineAndAreSentOnce() {
    TempPreferences prefs;
    AccountStore::resetForTests();
    QTemporaryDir dir;
    const QString a = dir.filePath("a.txt"), b = dir.filePath("b.txt");
    for (const QString& p : {a, b}) {
        QFile f(p);
        QVERIFY(f.open(QIODevice::WriteOnly));
    }

    AppDelegate delegate;
    delegate.openFiles({a, QString(), b}); // launched with two documents
    QCOMPARE(delegate.pendingPaths(), (QStringList{a, b}));
    delegate.applicationDidFinishLaunching();

    // The window appears after the first look; a later retry finds it.
    QTest::qWait(AppDelegate::kRetryIntervalMs + 50);
    QVERIFY(!delegate.messenger());
    auto window = std::make_unique<MainWindow>(); // keeps the test's stores registered
    window->show();
    QTRY_VERIFY(delegate.messenger());
    QVERIFY(delegate.pendingPaths().isEmpty());

    QTRY_VERIFY(Navigator::application());
    Navigator* nav = Navigator::application();
    QTRY_COMPARE(nav->depth(), 3);
    QCOMPARE(qobject_cast<FilePreviewerPlaceholder*>(nav->at(1))->path(), a);
    QCOMPARE(qobject_cast<FilePreviewerPlaceholder*>(nav->at(2))->path(), b);

    QVERIFY(delegate.openFile(a)); // straight through now
    QTRY_COMPARE(nav->depth(), 4);
    QVERIFY(delegate.openFile(QString()));
    QCOMPARE(nav->depth(), 4);
}

void AppDelegateTest::engineNotFoundKeepsPathsQueued() {
    AppDelegate delegate;
    delegate.connectEngine(1);
    QTest::qWait(2 * AppDelegate::kRetryIntervalMs + 50);
    QVERIFY(!delegate.messenger());
    delegate.handle(QStringLiteral("/tmp/x"));
    QCOMPARE(delegate.pendingPaths(), QStringList{QStringLiteral("/tmp/x")});
}

QTEST_MAIN(AppDelegateTest)
#include "tst_app_delegate.moc"
