#pragma once

#include "update/app_version_info.h"

#include <QCoroTask>
#include <QPointer>
#include <QString>
#include <QUrl>

#include <array>
#include <optional>

namespace torvane {

// The answer of the update check: info is set only when a newer version was published.
struct UpdateCheckResult {
    bool newer = false;
    std::optional<AppVersionInfo> info;
};

// Whether the hosted service published a version newer than the running one (the version
// comes from NativeServices::version()), and where to get it. Holds no state.
class UpdateChecker {
public:
    // Never raises: every failure (network, 8 s limit, status, body, empty version) answers
    // "not newer". The request stops when `owner` (if given) is destroyed, so that no check
    // outlives the screen that asked.
    static QCoro::Task<UpdateCheckResult> check(QPointer<QObject> owner = {});
    // Opens the package, else the published download page, else the fixed one; only http(s).
    static void openDownload(const AppVersionInfo& info);
    static void openDownloadPage();

    static QUrl versionFileUrl();
    // Numbers before "+" build suffixes; a part that is not a number counts as 0.
    static std::array<qint64, 3> parse(const QString& version);
    static bool isNewer(const QString& local, const QString& remote);
};

} // namespace torvane
