#pragma once

#include <QSettings>
#include <QString>
#include <QStringList>

#include <map>
#include <memory>
#include <optional>

namespace torvane {

// The platform's key-value preference store. Values are text; a write reports whether it
// reached the store, so callers that must wait for a write can fail on it.
class PreferenceStore {
public:
    virtual ~PreferenceStore() = default;
    virtual std::optional<QString> getString(const QString& key) const = 0;
    virtual bool contains(const QString& key) const = 0;
    virtual bool setString(const QString& key, const QString& value) = 0;
    virtual bool remove(const QString& key) = 0;
};

// Backed by QSettings: the native store of the platform, or an INI file at a given path.
class SettingsPreferenceStore final : public PreferenceStore {
public:
    SettingsPreferenceStore();                                // the platform's native store
    explicit SettingsPreferenceStore(const QString& iniPath); // a file of our choosing
    std::optional<QString> getString(const QString& key) const override;
    bool contains(const QString& key) const override;
    bool setString(const QString& key, const QString& value) override;
    bool remove(const QString& key) override;
    QString fileName() const { return settings_->fileName(); }

private:
    bool flush();
    std::unique_ptr<QSettings> settings_;
};

// In memory, for unit tests; writes can be made to fail.
class MemoryPreferenceStore final : public PreferenceStore {
public:
    std::optional<QString> getString(const QString& key) const override;
    bool contains(const QString& key) const override;
    bool setString(const QString& key, const QString& value) override;
    bool remove(const QString& key) override;

    bool failWrites = false;
    std::map<QString, QString> values;
};

} // namespace torvane
