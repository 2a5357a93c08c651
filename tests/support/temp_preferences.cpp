/*
 * Registers forwarders in NativeServices that pass every call to the stores the fixture owns, so
 * the fixture can reopen or replace its targets without registering again. When the fixture goes,
 * in-memory stores are registered in their place.
 */
#include "support/temp_preferences.h"

#include "platform/native_services.h"

#include <QFile>

namespace torvane::testing {

namespace {

class ForwardingPreferenceStore final : public PreferenceStore {
public:
    // Holds a reference to the fixture's unique_ptr rather than to the store, so a reopen that
    // replaces the pointer is seen by the next call.
    explicit ForwardingPreferenceStore(std::unique_ptr<SettingsPreferenceStore>& target)
        : target_(target) {}
    std::optional<QString> getString(const QString& key) const override {
        return target_->getString(key);
    }
    bool contains(const QString& key) const override { return target_->contains(key); }
    bool setString(const QString& key, const QString& value) override {
        return target_->setString(key, value);
    }
    bool remove(const QString& key) override { return target_->remove(key); }

private:
    std::unique_ptr<SettingsPreferenceStore>& target_;
};

class ForwardingCredentialStore final : public CredentialStore {
public:
    explicit ForwardingCredentialStore(CredentialStore& target)
        : target_(target) {}
    QCoro::Task<std::optional<QString>> readSecret(QString key) override {
        return target_.readSecret(std::move(key));
    }
    QCoro::Task<bool> writeSecret(QString key, QString secret) override {
        return target_.writeSecret(std::move(key), std::move(secret));
    }
    QCoro::Task<bool> deleteSecret(QString key) override {
        return target_.deleteSecret(std::move(key));
    }

private:
    // Refers to the fixture's credential store; the fixture's destructor body swaps this forwarder
    // out before that member is destroyed.
    CredentialStore& target_;
};

} // namespace

TempPreferences::TempPreferences()
    : preferences_(std::make_unique<SettingsPreferenceStore>(filePath())) {
    NativeServices::setPreferences(std::make_unique<ForwardingPreferenceStore>(preferences_));
    NativeServices::setCredentials(std::make_unique<ForwardingCredentialStore>(credentials_));
}

TempPreferences::~TempPreferences() {
    // Never fall back to the real stores of the machine once the fixture is gone.
    NativeServices::setPreferences(std::make_unique<MemoryPreferenceStore>());
    NativeServices::setCredentials(std::make_unique<MemoryCredentialStore>());
}

QString TempPreferences::filePath() const {
    return dir_.filePath(QStringLiteral("preferences.ini"));
}

QString TempPreferences::fileText() const {
    QFile file(filePath());
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(file.readAll());
}

void TempPreferences::reopen() {
    // The new store is constructed before the old one is destroyed, and the forwarder reaches it
    // through the same pointer.
    preferences_ = std::make_unique<SettingsPreferenceStore>(filePath());
}

} // namespace torvane::testing
