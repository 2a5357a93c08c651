/*
 * Decides whether the system credential store works by a real round trip: a detached coroutine
 * writes, reads back and deletes a probe secret, while the caller spins the event loop up to a
 * time limit. Afterwards the caller reads the shared Probe to word why the store cannot be used.
 */
#include "support/secret_service.h"

#include "platform/credential_store.h"
#include "util/detached_task.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QTest>

#include <memory>

namespace torvane::testing {

namespace {

Q_LOGGING_CATEGORY(lcSecretProbe, "torvane.tests.secret_probe")

// A first use starts gnome-keyring on demand; a loaded machine may take seconds for that.
constexpr int kProbeLimitMs = 20000;

// Shared between the waiting caller and the detached task; done is set last, after written and
// readBack, so the caller reads them once the task has finished.
struct Probe {
    bool done = false;
    bool written = false;
    std::optional<QString> readBack;
};

bool sessionBusReachable() {
    if (!qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS"))
        return true;
    // libdbus falls back to the per-user bus socket when the address is not set.
    const QString runtimeDir = qEnvironmentVariable("XDG_RUNTIME_DIR");
    // Only the existence of the socket file is checked here, not whether a bus answers on it.
    return !runtimeDir.isEmpty() && QFileInfo::exists(runtimeDir + QStringLiteral("/bus"));
}

// Parameters by value: the task may outlive the caller that stopped waiting for it.
QCoro::Task<void> roundTrip(std::shared_ptr<CredentialStore> store, std::shared_ptr<Probe> probe,
                            QString key, QString secret) {
    const bool written = co_await store->writeSecret(key, secret);
    probe->written = written;
    if (written) {
        const std::optional<QString> back = co_await store->readSecret(key);
        probe->readBack = back;
        // A failed delete does not change the verdict.
        const bool deleted = co_await store->deleteSecret(key);
        Q_UNUSED(deleted);
    }
    probe->done = true;
}

} // namespace

std::optional<QString> secretServiceUnavailable() {
#ifdef Q_OS_MACOS
    // On macOS the keychain is taken as usable without a probe.
    return std::nullopt;
#else
    if (!sessionBusReachable())
        return QStringLiteral("no D-Bus session bus");
    // The process id gives this run a service of its own, so test programs running side by side do
    // not touch each other's probe entry.
    const QString service =
        QStringLiteral("torvane_desktop.tests.probe.%1").arg(QCoreApplication::applicationPid());
    const QString secret = QStringLiteral("probe-secret");
    auto store = std::make_shared<KeychainCredentialStore>(service);
    auto probe = std::make_shared<Probe>();
    startDetached(lcSecretProbe, "probing the Secret Service",
                  roundTrip(store, probe, QStringLiteral("probe"), secret));
    // On a timeout the task keeps running; it holds store and probe by shared pointer, so both
    // still exist when it resumes.
    if (!QTest::qWaitFor([&] { return probe->done; }, kProbeLimitMs))
        return QStringLiteral("the Secret Service did not answer within %1 s (a locked keyring "
                              "waiting for its password?)")
            .arg(kProbeLimitMs / 1000);
    if (!probe->written)
        return QStringLiteral("the Secret Service refused to store a secret (no unlocked "
                              "keyring?)");
    if (probe->readBack != secret)
        return QStringLiteral("the Secret Service did not give a stored secret back");
    return std::nullopt;
#endif
}

} // namespace torvane::testing
