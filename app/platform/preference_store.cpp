/*
 * Implements the preference store twice. One version sits over QSettings and syncs every write at
 * once; a write succeeds only when QSettings then reports no error. The other sits over a
 * std::map, and a flag makes its writes fail without touching the map. Both return nullopt for a
 * key that is absent.
 */
#include "platform/preference_store.h"

namespace torvane {

SettingsPreferenceStore::SettingsPreferenceStore()
    : settings_(std::make_unique<QSettings>()) {}

SettingsPreferenceStore::SettingsPreferenceStore(const QString& iniPath)
    : settings_(std::make_unique<QSettings>(iniPath, QSettings::IniFormat)) {}

std::optional<QString> SettingsPreferenceStore::getString(const QString& key) const {
    const QVariant value = settings_->value(key);
    // An invalid QVariant means the key is absent. A stored empty string is still valid and comes
    // back as an empty QString, not nullopt.
    if (!value.isValid())
        return std::nullopt;
    return value.toString();
}

bool SettingsPreferenceStore::contains(const QString& key) const {
    return settings_->contains(key);
}

bool SettingsPreferenceStore::setString(const QString& key, const QString& value) {
    settings_->setValue(key, value);
    return flush();
}

bool SettingsPreferenceStore::remove(const QString& key) {
    settings_->remove(key);
    return flush();
}

bool SettingsPreferenceStore::flush() {
    // sync writes pending changes to the backing store, and status then tells whether that worked,
    // so setString and remove report false when the store cannot be written.
    settings_->sync();
    return settings_->status() == QSettings::NoError;
}

std::optional<QString> MemoryPreferenceStore::getString(const QString& key) const {
    const auto it = values.find(key);
    if (it == values.end())
        return std::nullopt;
    return it->second;
}

bool MemoryPreferenceStore::contains(const QString& key) const {
    return values.count(key) > 0;
}

bool MemoryPreferenceStore::setString(const QString& key, const QString& value) {
    if (failWrites)
        return false;
    values[key] = value;
    return true;
}

bool MemoryPreferenceStore::remove(const QString& key) {
    if (failWrites)
        return false;
    values.erase(key);
    return true;
}

} // namespace torvane
