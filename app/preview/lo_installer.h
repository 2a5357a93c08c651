#pragma once

#include "api/api_error.h"
#include "preview/engine_progress.h"
#include "preview/lo_manifest.h"

#include <QCoroTask>
#include <QString>
#include <QUrl>

#include <chrono>
#include <optional>

namespace torvane {

// The document engine cannot be had: the preview offers to download it (again). Every engine
// problem the installer recognises is one; time-outs, transport and file-system failures are
// not.
class LoUnavailable : public ClientFailure {
public:
    using ClientFailure::ClientFailure;
};

// Downloads, checks and installs the published document engine under the application-support
// folder. One installation runs at a time in the process: a second caller joins the running
// one and is told its stages and progress too; a lock file keeps a second instance of the
// application from installing at the same time. Everything runs on the event loop.
class LoInstaller {
public:
    // The engine root ("libreoffice" under the application-support folder); created when
    // missing.
    static QString engineRoot();
    // The installed engine's executable when it exists.
    static std::optional<QString> installedPath();
    // The package is downloaded to this file ("libreoffice-payload.zip.part" in the user's own
    // cache folder, next to the installation's lock file).
    static QString downloadFile();
    static QUrl manifestUrl();

    // A usable manifest of this platform, or none (also on every failure).
    static QCoro::Task<std::optional<LoManifest>> fetchManifest();
    // The installed engine, installing it when the manifest offers one; none when there is
    // none, when the installation was cancelled or failed with LoUnavailable. Raises other
    // failures.
    static QCoro::Task<std::optional<QString>> ensure(EngineProgress progress);
    // Raises LoUnavailable or another failure; returns silently when cancelled after the
    // download.
    static QCoro::Task<void> install(LoManifest manifest, EngineProgress progress);

    // Stops the running download at once (it ends with "已取消下载"); the next ensure() clears
    // the request.
    static void cancel();
    static bool isCancelled();

    static constexpr std::chrono::seconds kManifestLimit{15};
    static constexpr std::chrono::seconds kHeadersLimit{30};
    static constexpr std::chrono::seconds kInactivityLimit{60};
    static constexpr qint64 kMaxPackageBytes = 2LL << 30;
};

} // namespace torvane
