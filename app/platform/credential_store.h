#pragma once

#include <QCoroTask>
#include <QString>

#include <map>
#include <optional>

namespace torvane {

// The system's secure credential store: one secret per key under the application's service.
// Reads give nothing when the item is missing or cannot be read; writes and deletes say
// whether they succeeded. Implementations must outlive the tasks they return.
class CredentialStore {
public:
    virtual ~CredentialStore() = default;
    virtual QCoro::Task<std::optional<QString>> readSecret(QString key) = 0;
    virtual QCoro::Task<bool> writeSecret(QString key, QString secret) = 0;
    virtual QCoro::Task<bool> deleteSecret(QString key) = 0;
};

// Keychain on macOS, Secret Service on Linux (QtKeychain); never a plain-file fallback.
class KeychainCredentialStore final : public CredentialStore {
public:
    explicit KeychainCredentialStore(QString service);
    QCoro::Task<std::optional<QString>> readSecret(QString key) override;
    QCoro::Task<bool> writeSecret(QString key, QString secret) override;
    QCoro::Task<bool> deleteSecret(QString key) override;

private:
    QString service_;
};

// In memory, for unit tests; the store can be made unavailable.
class MemoryCredentialStore final : public CredentialStore {
public:
    QCoro::Task<std::optional<QString>> readSecret(QString key) override;
    QCoro::Task<bool> writeSecret(QString key, QString secret) override;
    QCoro::Task<bool> deleteSecret(QString key) override;

    bool unavailable = false;
    std::map<QString, QString> secrets;
};

} // namespace torvane
