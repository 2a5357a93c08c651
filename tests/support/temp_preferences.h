#pragma once

#include "platform/credential_store.h"
#include "platform/preference_store.h"

#include <QString>
#include <QTemporaryDir>

#include <memory>

namespace torvane::testing {

// A real INI-file preference store in a temporary folder and an in-memory credential store,
// registered in NativeServices while the fixture lives. The fixture keeps both; the registry
// holds forwarders, so a test can reopen the file or put another credential store in front.
class TempPreferences {
public:
    TempPreferences();
    ~TempPreferences();
    TempPreferences(const TempPreferences&) = delete;
    TempPreferences& operator=(const TempPreferences&) = delete;

    SettingsPreferenceStore& preferences() { return *preferences_; }
    MemoryCredentialStore& credentials() { return credentials_; }

    QString filePath() const;
    // The file as it is on disk: what another process would find.
    QString fileText() const;
    // A fresh store on the same file, as the next start of the program would open it.
    void reopen();

private:
    QTemporaryDir dir_;
    std::unique_ptr<SettingsPreferenceStore> preferences_;
    MemoryCredentialStore credentials_;
};

} // namespace torvane::testing
