/*
 * Updates the application in two steps. prepare downloads the package into a private temporary
 * folder, trying up to kAttempts times, unpacks it and locates the new bundle. applyAndRestart
 * then moves that bundle into the installed place behind a ".bak" backup and relaunches. A
 * process-wide slot lets one updater hold the turn from a passed prepare check until failure or
 * destruction. Every change goes through set, which emits changed, and the coroutines watch a
 * QPointer so they stop without touching members once the updater is destroyed.
 */
#include "update/in_app_updater.h"

#include "api/url_path.h"
#include "files/file_download.h"
#include "files/zip_extractor.h"
#include "platform/timing.h"
#include "update/update_log.h"
#include "update/update_platform.h"

#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <qcorotimer.h>

#include <chrono>

namespace torvane {

namespace {

// Passed to the download as its headersLimit: ten minutes.
constexpr std::chrono::seconds kHeadersLimit{600};
constexpr std::chrono::seconds kRetryPause{1};
// Four GiB (4 × 2^30 bytes), passed to the download as its maxBytes.
constexpr qint64 kMaxPackageBytes = 4LL << 30;
// Bytes per MiB for the progress text when the total is unknown: 5 242 880 received bytes show as
// "5.0".
constexpr double kMiB = 1048576.0;

// The updater of this process that is preparing or installing, if any.
InAppUpdater*& activeUpdater() {
    // A function-local static, so every updater of the process shares one slot; null means no
    // updater holds the turn.
    static InAppUpdater* active = nullptr;
    return active;
}

// Builds the text shown for a download failure: the status for an HTTP error, received and
// expected byte counts for a short download, and the failure's own message otherwise.
QString downloadFailureText(const DownloadFailure& failure) {
    switch (failure.kind()) {
    case DownloadFailure::Kind::HttpStatus:
        return QStringLiteral("下载失败 HTTP %1").arg(failure.status());
    case DownloadFailure::Kind::Incomplete:
        return QStringLiteral("下载不完整（实收 %1 / 应得 %2 字节）")
            .arg(failure.received())
            .arg(failure.total());
    default:
        return failure.message();
    }
}

// ClientFailure, and so UpdateFailure, carries its own message; any other exception falls back to
// what(), read as UTF-8.
QString errorText(const std::exception& error) {
    if (const auto* failure = dynamic_cast<const ClientFailure*>(&error))
        return failure->message();
    return QString::fromUtf8(error.what());
}

// Removes whatever stands at `path` (a link itself, never what it points to).
void removePath(const QString& path) {
    const QFileInfo info(path);
    // isSymLink is tested first because isFile and isDir follow links: a link to a folder would
    // otherwise have its target's contents removed.
    if (info.isSymLink() || info.isFile())
        QFile::remove(path);
    else if (info.isDir())
        QDir(path).removeRecursively();
}

// completeBaseName drops only the last suffix, so "/x/My.App.exe" gives "My.App".
QString executableBaseName(const QString& executable) {
    return QFileInfo(executable).completeBaseName();
}

} // namespace

UpdateInstallLayout UpdateInstallLayout::current() {
    const QString home = qEnvironmentVariable("HOME");
    return {QCoreApplication::applicationFilePath(),
            {QStringLiteral("/Applications"), home + QStringLiteral("/Applications")}};
}

InAppUpdater::InAppUpdater(UpdateInstallLayout layout, QObject* parent)
    : QObject(parent)
    , layout_(std::move(layout)) {}

// Cancels a download still running and gives up the shared slot, so a later updater may prepare.
InAppUpdater::~InAppUpdater() {
    if (download_)
        download_->cancel();
    releaseTurn();
}

// state_, message_ and progress_ are written only here, so each changed signal sees all three
// updated together.
void InAppUpdater::set(UpdaterState state, const QString& message, double progress) {
    state_ = state;
    message_ = message;
    progress_ = progress;
    emit changed();
}

// Clears the shared slot only when this updater took it, so a second release, or one from an
// updater that was refused, leaves another updater's turn alone.
void InAppUpdater::releaseTurn() {
    if (holdsTurn_ && activeUpdater() == this)
        activeUpdater() = nullptr;
    holdsTurn_ = false;
}

QCoro::Task<void> InAppUpdater::prepare(AppVersionInfo info) {
    QPointer<InAppUpdater> self(this);
    // A package this system cannot verify would only be downloaded to be refused.
    if (const std::optional<QString> refusal = UpdatePlatform::current().unverifiable()) {
        set(UpdaterState::error, *refusal, 0);
        // message_ was just set, so the raised failure and the state shown carry the same text.
        throw UpdateFailure(message_);
    }
    // An absent or whitespace-only downloadUrl counts as no address.
    const QString address = info.downloadUrl.value_or(QString()).trimmed();
    if (address.isEmpty()) {
        set(UpdaterState::error, QStringLiteral("无当前平台下载地址"), 0);
        throw UpdateFailure(message_);
    }
    const QUrl url(address);
    if (!isWebUrl(url)) {
        set(UpdaterState::error, QStringLiteral("更新包地址无效（只接受 http 或 https）"), 0);
        throw UpdateFailure(message_);
    }
    // Two installs at once would swap the same bundle twice.
    if (activeUpdater() && activeUpdater() != this) {
        set(UpdaterState::error, QStringLiteral("已有更新正在进行，请稍候"), 0);
        throw UpdateFailure(message_);
    }
    // The turn is taken only after every check has passed; a check that fails above leaves the
    // slot as it was.
    activeUpdater() = this;
    holdsTurn_ = true;
    QString lastError;
    // With kAttempts = 3, attempt 1 starts at once and attempts 2 and 3 first wait
    // Timing::scaled(kRetryPause); any exception from downloadAndUnpack, an unpacking failure
    // included, is kept as lastError and the next attempt runs.
    for (int attempt = 1; attempt <= kAttempts; ++attempt) {
        if (attempt == 1) {
            set(UpdaterState::downloading, QStringLiteral("开始下载更新包…"), 0);
        } else {
            set(UpdaterState::downloading,
                QStringLiteral("下载失败，第 %1/%2 次重试…").arg(attempt).arg(kAttempts), 0);
            co_await QCoro::sleepFor(Timing::scaled(kRetryPause));
            if (!self)
                co_return;
        }
        try {
            co_await downloadAndUnpack(url);
            // Success keeps the turn: this updater stays the active one on into applyAndRestart.
            co_return;
        } catch (const std::exception& failure) {
            // Destroyed during the attempt: the task ends without setting state or raising
            // anything.
            if (!self)
                co_return;
            lastError = errorText(failure);
        }
    }
    releaseTurn();
    // Nothing prepared is worth keeping: a half-written package only fills the disk.
    if (!workDir_.isEmpty())
        QDir(workDir_).removeRecursively();
    // Cleared so a later prepare creates a fresh folder instead of reusing a removed one.
    workDir_.clear();
    set(UpdaterState::error, QStringLiteral("更新准备失败：") + lastError, 0);
    throw UpdateFailure(message_);
}

QCoro::Task<void> InAppUpdater::downloadAndUnpack(QUrl url) {
    QPointer<InAppUpdater> self(this);
    // A work folder left by an earlier attempt is reused; only a missing or vanished one is
    // created anew.
    if (workDir_.isEmpty() || !QFileInfo(workDir_).isDir()) {
        // Created 0700: nobody else may swap the package between download and install.
        QTemporaryDir dir(QDir::tempPath() + QStringLiteral("/torvane_update_XXXXXX"));
        if (!dir.isValid())
            throw UpdateFailure(QStringLiteral("无法创建临时目录"));
        // The folder must outlive this scope: the package and the unpacked bundle stay in it until
        // install moves the bundle out.
        dir.setAutoRemove(false);
        workDir_ = dir.path();
    }
    const QString zipPath = workDir_ + QStringLiteral("/package.zip");
    // A partial package from a failed attempt is deleted before the new download writes to the
    // same path.
    QFile::remove(zipPath);
    DownloadRequest request;
    request.url = std::move(url);
    request.targetPath = zipPath;
    request.headersLimit = kHeadersLimit;
    request.maxBytes = kMaxPackageBytes;
    // Captures the QPointer rather than this, so a report arriving after destruction is dropped.
    // Example: 30 of 120 bytes gives "25%" and progress 0.25; a total of 0 or less gives the MB
    // text and −1.
    request.progress = [self](qint64 received, qint64 total) {
        if (!self)
            return;
        if (total > 0) {
            const qint64 percent = received * 100 / total;
            self->set(UpdaterState::downloading, QStringLiteral("下载中 %1%").arg(percent),
                      static_cast<double>(received) / static_cast<double>(total));
        } else {
            self->set(
                UpdaterState::downloading,
                QStringLiteral("下载中 %1 MB").arg(static_cast<double>(received) / kMiB, 0, 'f', 1),
                -1);
        }
    };
    // The download lives in this coroutine frame; download_ points at it only while run is
    // awaited, so the destructor can cancel it.
    FileDownload download(std::move(request));
    download_ = &download;
    try {
        const DownloadResult result = co_await download.run();
        // The result itself is not needed: a failure arrives only as an exception.
        static_cast<void>(result);
    } catch (const DownloadFailure& failure) {
        // self is checked first, since the updater may have been destroyed while the download ran.
        if (self)
            self->download_ = nullptr;
        throw UpdateFailure(downloadFailureText(failure));
    }
    // Destroyed while downloading: the task stops before unpacking or setting any state.
    if (!self)
        co_return;
    download_ = nullptr;
    set(UpdaterState::downloading, QStringLiteral("解压中…"), 1);
    // An UpdateFailure from unpack reaches prepare's retry loop, so a bad archive is downloaded
    // again on the next attempt.
    unpack(zipPath);
    set(UpdaterState::extracted, QStringLiteral("更新已就绪，即将自动重启生效"), 1);
}

void InAppUpdater::unpack(const QString& zipPath) {
    const QString packageDir = workDir_ + QStringLiteral("/package");
    try {
        ZipExtractor::extract(zipPath, packageDir);
    } catch (const ZipExtractError& error) {
        throw UpdateFailure(error.message());
    }
    // The archive is removed once unpacked; only the extracted tree stays in the work folder.
    QFile::remove(zipPath);
    QString located;
    // The first folder ending in ".app" at any depth wins, links skipped; with several, the
    // iterator's order decides.
    QDirIterator dirs(packageDir, QDir::Dirs | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
    while (dirs.hasNext()) {
        const QString path = dirs.next();
        if (path.endsWith(QLatin1String(".app")) && !dirs.fileInfo().isSymLink()) {
            located = path;
            break;
        }
    }
    // Without a bundle, it looks for a file whose lowercased path ends in the running executable's
    // lowercased base name plus ".exe"; the match is on the path's end, not the whole file name.
    if (located.isEmpty()) {
        const QString exe =
            executableBaseName(layout_.runningExecutable).toLower() + QStringLiteral(".exe");
        QDirIterator files(packageDir, QDir::Files, QDirIterator::Subdirectories);
        while (files.hasNext()) {
            const QString path = files.next();
            if (path.toLower().endsWith(exe)) {
                located = path;
                break;
            }
        }
    }
    if (located.isEmpty())
        throw UpdateFailure(QStringLiteral("更新包结构异常：未找到可执行程序"));
    // extracted_ is what applyAndRestart checks and what install moves into place.
    extracted_ = located;
}

QCoro::Task<void> InAppUpdater::applyAndRestart() {
    // Called before a successful prepare, it raises without changing the state.
    if (extracted_.isEmpty())
        throw UpdateFailure(QStringLiteral("未准备好更新"));
    set(UpdaterState::applying, QStringLiteral("正在安装更新…"), 1);
    try {
        install();
    } catch (const std::exception& failure) {
        // A failed install gives up the turn, so a new prepare may start.
        releaseTurn();
        set(UpdaterState::error,
            QStringLiteral("更新失败：") + errorText(failure) + QStringLiteral("（已自动回滚）"),
            0);
        throw UpdateFailure(message_);
    }
    co_return;
}

void InAppUpdater::install() {
    // canonicalFilePath resolves links, and three levels up from
    // "/Applications/X.app/Contents/MacOS/X" is "/Applications/X.app". A missing executable gives
    // an empty path, so inBundle is false and install refuses.
    const QString executable = QFileInfo(layout_.runningExecutable).canonicalFilePath();
    const QString running = QDir::cleanPath(executable + QStringLiteral("/../../.."));
    const QString name = QFileInfo(running).fileName();
    // Only a real bundle is replaced: three levels above a program that is not in one lies
    // some unrelated folder.
    const bool inBundle =
        name.endsWith(QLatin1String(".app")) &&
        QFileInfo(executable).path() == running + QStringLiteral("/Contents/MacOS");
    QString target;
    // The first application folder holding a bundle of the running one's name wins, even when the
    // running copy lives elsewhere; only when none does is the running bundle itself replaced.
    for (const QString& folder : layout_.applicationFolders) {
        const QString candidate = folder + QLatin1Char('/') + name;
        if (inBundle && !folder.isEmpty() && QFileInfo(candidate).isDir()) {
            target = candidate;
            break;
        }
    }
    if (target.isEmpty() && inBundle && QFileInfo(running).isDir())
        target = running;
    if (target.isEmpty())
        throw UpdateFailure(
            QStringLiteral("未找到「澜序.app」的安装位置（/Applications）。"
                           "请先把应用拖到「应用程序」文件夹，再从那里打开后再更新。"));
    UpdateLog::write(QStringLiteral("[mac-update] start: running=") + running +
                     QStringLiteral(" target=") + target + QStringLiteral(" new=") + extracted_);

    UpdatePlatform& platform = UpdatePlatform::current();
    // Verification runs before anything is moved, so a refusal leaves both bundles where they
    // were.
    if (const std::optional<QString> refusal = platform.verify(extracted_, running))
        throw UpdateFailure(*refusal);

    const QString backup = target + QStringLiteral(".bak");
    // A backup left by an earlier update is removed first, so the rename below does not meet an
    // existing path.
    removePath(backup);
    if (!QDir().rename(target, backup)) {
        const QString reason = QStringLiteral("无法重命名 ") + target;
        UpdateLog::write(QStringLiteral("[mac-update] 备份失败: ") + reason);
        throw UpdateFailure(QStringLiteral("备份当前版本失败（") + reason +
                            QStringLiteral("），请确认对「应用程序」文件夹有写入权限"));
    }
    UpdateLog::write(QStringLiteral("[mac-update] 备份成功: ") + target + QStringLiteral(" -> ") +
                     backup);
    // Puts the old bundle back; the new one, when it was moved in, goes back to the work folder.
    const auto rollBack = [&](const QString& reason, bool newMovedIn) {
        if (newMovedIn && !QDir().rename(target, extracted_))
            removePath(target);
        QDir().rename(backup, target);
        return UpdateFailure(reason);
    };
    // A failure here leaves nothing at target, so rollBack is told the new bundle was not moved in
    // and only puts the backup back.
    if (!QDir().rename(extracted_, target)) {
        const QString reason = QStringLiteral("无法移动 ") + extracted_;
        UpdateLog::write(QStringLiteral("[mac-update] 写入失败，回滚: ") + reason);
        throw rollBack(QStringLiteral("写入新版本失败已回滚（") + reason + QStringLiteral("）"),
                       false);
    }
    UpdateLog::write(QStringLiteral("[mac-update] 写入成功: ") + extracted_ +
                     QStringLiteral(" -> ") + target);

    const QString newExecutable =
        target + QStringLiteral("/Contents/MacOS/") + executableBaseName(layout_.runningExecutable);
    QFile program(newExecutable);
    // Adds execute bits for owner, group and others to the new bundle's main program, which is
    // named like the running one; a missing program is left alone.
    if (program.exists())
        program.setPermissions(program.permissions() | QFile::ExeOwner | QFile::ExeGroup |
                               QFile::ExeOther);
    platform.clearQuarantine(target);

    UpdateLog::write(QStringLiteral("[mac-update] open -n ") + target);
    if (!platform.relaunch(target)) {
        // The old version keeps running: it must find its own bundle where it was.
        UpdateLog::write(QStringLiteral("[mac-update] 启动失败，回滚"));
        throw rollBack(QStringLiteral("无法启动新版本"), true);
    }
    // Reached only after a successful relaunch.
    platform.endProcess();
}

} // namespace torvane
