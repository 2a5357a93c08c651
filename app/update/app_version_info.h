#pragma once

#include "util/json.h"

#include <QString>

#include <optional>

namespace torvane {

// A published version of the application as the update check reports it.
struct AppVersionInfo {
    QString version;                     // "1.4.0"
    std::optional<QString> notes;        // what changed, plain text
    std::optional<QString> downloadUrl;  // the macOS package ("mac" → "url")
    std::optional<QString> downloadPage; // the published download page

    // From the published version file's object; missing or odd keys stay empty.
    static AppVersionInfo fromJson(const Json& object);

    friend bool operator==(const AppVersionInfo&, const AppVersionInfo&) = default;
};

} // namespace torvane
