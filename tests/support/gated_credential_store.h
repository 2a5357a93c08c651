#pragma once

#include "platform/credential_store.h"

namespace torvane::testing {

// Another credential store behind a gate. Every operation completes only in a later event-loop
// turn, in the order asked, the way the system keychain answers; while the gate is closed they
// all wait, so that a test can act while a write is in flight.
class GatedCredentialStore final : public CredentialStore {
public:
    explicit GatedCredentialStore(CredentialStore& target)
        : target_(target) {}

    QCoro::Task<std::optional<QString>> readSecret(QString key) override;
    QCoro::Task<bool> writeSecret(QString key, QString secret) override;
    QCoro::Task<bool> deleteSecret(QString key) override;

    bool open = true;
    int waiting = 0; // operations held at the gate now

private:
    QCoro::Task<> passGate();

    CredentialStore& target_;
};

} // namespace torvane::testing
