/*
 * Table test of ApiClient::normalizeServer. Each row pairs a server address as a user might type
 * it with the base address expected, and every expected value must also map to itself. The rows
 * lay down the rules. Surrounding blanks and trailing slashes go, a missing scheme becomes https,
 * and the scheme is lower-cased. Trailing api and auth segments are stripped in any case, a path
 * is cut after a torvane segment, and an empty path gains /torvane. An empty or blank input gives
 * defaultServer().
 */
#include "api/api_client.h"

#include <QTest>

using torvane::ApiClient;

class NormalizeServerTest : public QObject {
    Q_OBJECT
private slots:
    void normalizes_data();
    void normalizes();
};

void NormalizeServerTest::normalizes_data() {
    QTest::addColumn<QString>("input");
    QTest::addColumn<QString>("expected");
    // Empty and blank input both map to this default, whatever it holds.
    const QString fallback = ApiClient::defaultServer();

    QTest::newRow("bare host") << "example.com"
                               << "https://example.com/torvane";
    QTest::newRow("api suffix with slash") << "https://example.com/api/"
                                           << "https://example.com/torvane";
    QTest::newRow("explicit port") << "http://example.com:8080"
                                   << "http://example.com:8080/torvane";
    // Everything after the torvane segment goes, whatever it is.
    QTest::newRow("cut after torvane") << "https://example.com/torvane/api/auth"
                                       << "https://example.com/torvane";
    QTest::newRow("custom path, suffix any case") << "https://example.com/custom/API"
                                                  << "https://example.com/custom";
    QTest::newRow("empty") << "" << fallback;
    QTest::newRow("blank") << "  \t " << fallback;
    QTest::newRow("trimmed and many slashes") << "  https://example.com///  "
                                              << "https://example.com/torvane";
    // Stripping repeats: api, then auth, then api again are all removed from the end.
    QTest::newRow("auth then api, repeated") << "https://example.com/x/api/auth/api"
                                             << "https://example.com/x";
    // A scheme is told without regard to case; what has none is a host, reached over TLS.
    QTest::newRow("upper-case scheme") << "HTTPS://example.com"
                                       << "https://example.com/torvane";
    QTest::newRow("upper-case plain http stays plain") << "HTTP://example.com"
                                                       << "http://example.com/torvane";
    QTest::newRow("host beginning with http") << "httpd.corp.example"
                                              << "https://httpd.corp.example/torvane";
    // A host:port with no scheme is not mistaken for one; the trailing /api is replaced by
    // /torvane.
    QTest::newRow("host with a port, no scheme") << "httpbin.org:8443/api"
                                                 << "https://httpbin.org:8443/torvane";
    // With a single slash after the scheme, the input keeps its shape apart from the lower-cased
    // scheme, and no /torvane is added.
    QTest::newRow("a scheme missing its slashes is still one") << "HTTPS:/example.com"
                                                               << "https:/example.com";
    QTest::newRow("torvane in the middle") << "https://example.com/torvane/x/y"
                                           << "https://example.com/torvane";
    QTest::newRow("already normal") << "http://127.0.0.1:8787/torvane"
                                    << "http://127.0.0.1:8787/torvane";
    QTest::newRow("only api") << "https://example.com/api"
                              << "https://example.com/torvane";
    // Only the path is matched against torvane, never the host name.
    QTest::newRow("host named torvane") << "http://torvane"
                                        << "http://torvane/torvane";
    QTest::newRow("host named torvane with base") << "http://torvane:8080/torvane/api"
                                                  << "http://torvane:8080/torvane";
}

void NormalizeServerTest::normalizes() {
    QFETCH(QString, input);
    QFETCH(QString, expected);
    QCOMPARE(ApiClient::normalizeServer(input), expected);
    // The session stores the normalised address and every client normalises it again.
    QCOMPARE(ApiClient::normalizeServer(expected), expected);
}

QTEST_GUILESS_MAIN(NormalizeServerTest)
#include "tst_normalize_server.moc"
