/*
 * Wraps each operation of another credential store in a gate. Every call first yields one
 * event-loop turn, then polls `open` every 2 ms, and only then forwards to the target and returns
 * its result unchanged.
 */
#include "support/gated_credential_store.h"

#include <QCoroTimer>

#include <chrono>

namespace torvane::testing {

QCoro::Task<std::optional<QString>> GatedCredentialStore::readSecret(QString key) {
    co_await passGate();
    const std::optional<QString> secret = co_await target_.readSecret(key);
    co_return secret;
}

QCoro::Task<bool> GatedCredentialStore::writeSecret(QString key, QString secret) {
    co_await passGate();
    const bool ok = co_await target_.writeSecret(key, secret);
    co_return ok;
}

QCoro::Task<bool> GatedCredentialStore::deleteSecret(QString key) {
    co_await passGate();
    const bool ok = co_await target_.deleteSecret(key);
    co_return ok;
}

QCoro::Task<> GatedCredentialStore::passGate() {
    ++waiting;
    // A zero-length sleep still suspends the coroutine, so even with the gate open the answer
    // comes in a later turn.
    const std::chrono::milliseconds nextTurn(0);
    co_await QCoro::sleepFor(nextTurn);
    while (!open) {
        const std::chrono::milliseconds pause(2);
        co_await QCoro::sleepFor(pause);
    }
    --waiting;
}

} // namespace torvane::testing
