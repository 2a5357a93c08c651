// Runs against the system's real credential store: the Secret Service over the D-Bus session
// bus on Linux, the Keychain on macOS.
#include "platform/credential_store.h"
#include "support/secret_service.h"

#include <QCoreApplication>
#include <QtTest>

using namespace torvane;

namespace {

QString readBack(CredentialStore& store, const QString& key) {
    const std::optional<QString> secret = QCoro::waitFor(store.readSecret(key));
    return secret.value_or(QStringLiteral("<none>"));
}

} // namespace

class TestKeychainCredentialStore : public QObject {
    Q_OBJECT

private:
    // One service per run, so that runs never see each other's items.
    const QString service_ =
        QStringLiteral("torvane_desktop.tests.%1").arg(QCoreApplication::applicationPid());
    const QString key_ = QStringLiteral("a_test1");
    const QString otherKey_ = QStringLiteral("a_test2");

private slots:
    void initTestCase() { TORVANE_REQUIRE_SECRET_SERVICE(); }

    void cleanup() {
        // Leave nothing behind in the user's keyring, whatever the test did.
        KeychainCredentialStore store(service_);
        QCoro::waitFor(store.deleteSecret(key_));
        QCoro::waitFor(store.deleteSecret(otherKey_));
    }

    void writeReadOverwriteDelete() {
        KeychainCredentialStore store(service_);
        QVERIFY(QCoro::waitFor(store.writeSecret(key_, QStringLiteral("first-secret"))));
        QCOMPARE(readBack(store, key_), QStringLiteral("first-secret"));

        const QString second = QStringLiteral("zweites Geheimnis: 令牌 ✓");
        QVERIFY(QCoro::waitFor(store.writeSecret(key_, second)));
        QCOMPARE(readBack(store, key_), second);

        QVERIFY(QCoro::waitFor(store.deleteSecret(key_)));
        QCOMPARE(readBack(store, key_), QStringLiteral("<none>"));
    }

    void itemsAreKeptPerKeyAndService() {
        KeychainCredentialStore store(service_);
        QVERIFY(QCoro::waitFor(store.writeSecret(key_, QStringLiteral("tok-1"))));
        QVERIFY(QCoro::waitFor(store.writeSecret(otherKey_, QStringLiteral("tok-2"))));
        QCOMPARE(readBack(store, key_), QStringLiteral("tok-1"));
        QCOMPARE(readBack(store, otherKey_), QStringLiteral("tok-2"));

        // The same key under another service is another item.
        KeychainCredentialStore otherService(service_ + QStringLiteral(".other"));
        QCOMPARE(readBack(otherService, key_), QStringLiteral("<none>"));

        QVERIFY(QCoro::waitFor(store.deleteSecret(key_)));
        QCOMPARE(readBack(store, key_), QStringLiteral("<none>"));
        QCOMPARE(readBack(store, otherKey_), QStringLiteral("tok-2"));
    }

    void readMissing() {
        KeychainCredentialStore store(service_);
        QCOMPARE(readBack(store, QStringLiteral("a_never_written")), QStringLiteral("<none>"));
    }
};

QTEST_GUILESS_MAIN(TestKeychainCredentialStore)
#include "tst_keychain_credential_store.moc"
