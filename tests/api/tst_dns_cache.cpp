// The process's cache of host addresses stays bounded however many hosts messages name.

#include "api/dns_cache.h"
#include "support/client_environment.h"

#include <QTest>

using namespace torvane;
using namespace torvane::testing;

class DnsCacheTest : public QObject {
    Q_OBJECT
private slots:
    void hostsUsedLongestAgoAreForgotten();
};

namespace {

QString hostName(int n) {
    return QStringLiteral("h%1.pictures.test").arg(n);
}

// Connects to `host` once, through the cache; false when no address came.
bool connectTo(const QString& host) {
    QObject context;
    std::optional<std::optional<QHostAddress>> got;
    DnsCache::instance().addressForConnection(
        host, &context, [&](const std::optional<QHostAddress>& address) { got = address; });
    return QTest::qWaitFor([&] { return got.has_value(); }, 2000) && got->has_value();
}

} // namespace

void DnsCacheTest::hostsUsedLongestAgoAreForgotten() {
    ClientEnvironment env;
    const int hosts = int(DnsCache::kMaxHosts) + 40;
    for (int i = 0; i < hosts; ++i)
        env.resolver->answers[hostName(i)] = {QHostAddress(QStringLiteral("127.0.0.1"))};
    DnsCache& cache = DnsCache::instance();
    for (int i = 0; i < 60; ++i)
        QVERIFY(connectTo(hostName(i)));
    // Host 0 is in use again before the others come: it stays.
    QVERIFY(connectTo(hostName(0)));
    for (int i = 60; i < hosts; ++i)
        QVERIFY(connectTo(hostName(i)));
    QTRY_COMPARE(cache.hostCount(), int(DnsCache::kMaxHosts));
    QVERIFY(!cache.entry(hostName(0)).isEmpty());
    QVERIFY(cache.entry(hostName(1)).isEmpty());
    QVERIFY(!cache.entry(hostName(hosts - 1)).isEmpty());
    // A forgotten host is looked up again when it is used again.
    const int lookups = int(env.resolver->asked.count(hostName(1)));
    QVERIFY(connectTo(hostName(1)));
    QVERIFY(env.resolver->asked.count(hostName(1)) > lookups);
    QVERIFY(!cache.entry(hostName(1)).isEmpty());
    QCOMPARE(cache.hostCount(), int(DnsCache::kMaxHosts));
}

QTEST_MAIN(DnsCacheTest)
#include "tst_dns_cache.moc"
