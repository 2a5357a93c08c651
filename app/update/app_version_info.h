#pragma once

#include <QString>

#include <optional>

namespace torvane {

// A published version of the application as the update check reports it.
struct AppVersionInfo {
    QString version;              // "1.4.0"
    std::optional<QString> notes; // what changed, plain text
    std::optional<QString> downloadUrl;

    friend bool operator==(const AppVersionInfo&, const AppVersionInfo&) = default;
};

} // namespace torvane
