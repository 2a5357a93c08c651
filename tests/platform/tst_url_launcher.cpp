/*
 * Checks that DesktopUrlLauncher hands only http and https addresses that have a host on to the
 * system, and refuses every other scheme before any handler sees it. Handlers is registered
 * through QDesktopServices as the handler of each scheme in the table, so any URL the launcher
 * forwards lands in its list and not in a real browser or program. Each data row then compares the
 * launcher's return value with what the list received.
 */
#include "platform/url_launcher.h"

#include <QDesktopServices>
#include <QObject>
#include <QTest>

using namespace torvane;

// Stands in for the browser and the other programs: records what the system was asked to open.
class Handlers : public QObject {
    Q_OBJECT
public:
    // Every URL forwarded, in arrival order; each data row clears it before launching.
    QList<QUrl> opened;
public slots:
    // QDesktopServices calls this slot by the name passed to setUrlHandler, so renaming it breaks
    // the registration.
    void open(const QUrl& url) { opened.append(url); }
};

class UrlLauncherTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() {
        // A scheme left out of this list would send a wrongly forwarded URL to the system's real
        // handler, not to handlers_.
        for (const char* scheme : {"http", "https", "HTTP", "file", "javascript", "smb", "mailto",
                                   "data", "ftp", "x-custom"})
            QDesktopServices::setUrlHandler(QString::fromLatin1(scheme), &handlers_, "open");
    }
    void cleanupTestCase() {
        // Removes every handler installed above, so the process gets the system's own handlers
        // back.
        for (const char* scheme : {"http", "https", "HTTP", "file", "javascript", "smb", "mailto",
                                   "data", "ftp", "x-custom"})
            QDesktopServices::unsetUrlHandler(QString::fromLatin1(scheme));
    }

    void onlyWebPagesAreOpened_data() {
        QTest::addColumn<QString>("address");
        QTest::addColumn<bool>("opened");
        QTest::newRow("https") << "https://example.com/a?b=1" << true;
        QTest::newRow("http") << "http://example.com/" << true;
        QTest::newRow("scheme in capitals") << "HTTPS://example.com/" << true;
        QTest::newRow("local file") << "file:///etc/passwd" << false;
        QTest::newRow("file with a host") << "file://server/share/x.app" << false;
        QTest::newRow("script") << "javascript:alert(1)" << false;
        QTest::newRow("network share") << "smb://server/share" << false;
        QTest::newRow("mail") << "mailto:a@example.com" << false;
        QTest::newRow("data") << "data:text/html,<b>x</b>" << false;
        QTest::newRow("ftp") << "ftp://example.com/x" << false;
        QTest::newRow("another program") << "x-custom://run?cmd=rm" << false;
        // The scheme is allowed here but there is no host, so the host check must refuse it on its
        // own.
        QTest::newRow("no host") << "https:///path" << false;
        QTest::newRow("relative") << "/tmp/x.html" << false;
        QTest::newRow("empty") << "" << false;
    }
    void onlyWebPagesAreOpened() {
        QFETCH(QString, address);
        QFETCH(bool, opened);
        handlers_.opened.clear();
        DesktopUrlLauncher launcher;
        const QUrl url(address);
        // The return value and the recorded count must agree: a launcher that returns false yet
        // forwards, or returns true without forwarding, fails one of these two checks.
        QCOMPARE(launcher.openUrl(url), opened);
        QCOMPARE(handlers_.opened.size(), opened ? 1 : 0);
        if (opened)
            QCOMPARE(handlers_.opened.first(), url);
    }

private:
    Handlers handlers_;
};

QTEST_MAIN(UrlLauncherTest)
#include "tst_url_launcher.moc"
