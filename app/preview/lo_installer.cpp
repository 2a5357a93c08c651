/*
 * Installs the document engine once per process, however many previewers ask at the same time. The
 * first `ensure` call starts a flight: it checks for an installed engine, reads the manifest, then
 * downloads, verifies, extracts and records the package. Later callers join the running flight and
 * receive its stages and byte counts through a fan-out. They are woken through queued signals with
 * the shared outcome once it ends. `cancel` sets a process-wide flag and stops the running
 * download; a lock file in the cache folder keeps other program instances from installing at the
 * same time.
 */
#include "preview/lo_installer.h"

#include "api/http_stack.h"
#include "files/file_download.h"
#include "files/private_folder.h"
#include "files/zip_extractor.h"
#include "platform/native_services.h"
#include "preview/engine_layout.h"
#include "update/update_links.h"
#include "util/log_categories.h"
#include "util/one_at_a_time.h"

#include <QCoroSignal>
#include <QDateTime>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QLockFile>
#include <QLoggingCategory>
#include <QPointer>

#include <exception>
#include <vector>

namespace torvane {

namespace {

// Process-wide cancel flag, shared by every previewer. It is cleared by each call to ensure and
// after a download cancelled during install.
bool& cancelRequested() {
    static bool flag = false;
    return flag;
}

QPointer<FileDownload>& runningDownload() {
    // Points at the FileDownload living on downloadPackage's coroutine frame while it runs, so
    // cancel can reach it. The QPointer becomes null once that download is destroyed.
    static QPointer<FileDownload> download;
    return download;
}

// How the running installation ended, kept for the callers that joined it.
struct FlightOutcome {
    std::optional<QString> result;
    std::exception_ptr failure;
};

// The installation running now, which later callers join. Each joiner waits on a signal of its
// own, emitted from the event loop once the installation is over: the flight itself may be gone
// by the time a joiner resumes.
class InstallFlight {
public:
    void addListener(EngineProgress listener) {
        // A late joiner first gets the current stage and, while downloading, the latest byte
        // counts, so its view catches up at once.
        if (stage_)
            listener.report(*stage_);
        if (stage_ == EngineStage::Downloading)
            listener.report(received_, total_);
        listeners_.push_back(std::move(listener));
    }
    // Reports to every listener, the ones that joined later included.
    EngineProgress fanOut(const std::shared_ptr<InstallFlight>& flight) {
        EngineProgress out;
        // The callbacks hold only a weak pointer, so what the installer keeps never holds the
        // flight alive after ensure drops it.
        std::weak_ptr<InstallFlight> weak = flight;
        out.stage = [weak](EngineStage stage) {
            const auto self = weak.lock();
            if (!self)
                return;
            self->stage_ = stage;
            // The list is copied before reporting, so a callback that adds a listener cannot
            // invalidate the loop.
            const auto listeners = self->listeners_;
            for (const EngineProgress& listener : listeners)
                listener.report(stage);
        };
        out.progress = [weak](qint64 received, qint64 total) {
            const auto self = weak.lock();
            if (!self)
                return;
            self->received_ = received;
            self->total_ = total;
            const auto listeners = self->listeners_;
            for (const EngineProgress& listener : listeners)
                listener.report(received, total);
        };
        return out;
    }
    // The outcome the joiner will read, and its signal.
    std::shared_ptr<FlightOutcome> join(detail::TurnSignal* wakeUp) {
        waiters_.emplace_back(wakeUp);
        // The outcome is shared, so a joiner can still read it after the flight itself is
        // destroyed.
        return outcome_;
    }
    void finish(std::optional<QString> result, std::exception_ptr failure) {
        outcome_->result = std::move(result);
        outcome_->failure = std::move(failure);
        for (const QPointer<detail::TurnSignal>& waiter : waiters_) {
            if (!waiter)
                continue;
            // Queued, so joiners resume from the event loop after the leading call has finished. A
            // signal object already destroyed is skipped.
            QMetaObject::invokeMethod(
                waiter.data(), [waiter] { emit waiter->go(); }, Qt::QueuedConnection);
        }
        waiters_.clear();
    }

private:
    std::vector<EngineProgress> listeners_;
    std::optional<EngineStage> stage_;
    qint64 received_ = 0;
    qint64 total_ = 0;
    std::vector<QPointer<detail::TurnSignal>> waiters_;
    std::shared_ptr<FlightOutcome> outcome_ = std::make_shared<FlightOutcome>();
};

std::weak_ptr<InstallFlight>& currentFlight() {
    // Expires when the leading ensure call drops its shared pointer, which leaves no flight to
    // join.
    static std::weak_ptr<InstallFlight> flight;
    return flight;
}

QString localIsoTime() {
    return QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz"));
}

// "chmod -R +x": every file and folder under the root, links left alone; failures ignored.
void addExecuteBits(const QString& root) {
    constexpr auto kExecute = QFile::ExeOwner | QFile::ExeUser | QFile::ExeGroup | QFile::ExeOther;
    // The root folder itself also gets the execute bits, not only the entries below it.
    QFile::setPermissions(root, QFile::permissions(root) | kExecute);
    QDirIterator it(root, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        if (!it.fileInfo().isSymLink())
            QFile::setPermissions(path, QFile::permissions(path) | kExecute);
    }
}

void writeInstallRecord(const LoManifest& manifest) {
    Json record = Json::object();
    record["version"] = utf8(manifest.version);
    record["sha256"] = utf8(manifest.sha256);
    record["updated"] = utf8(localIsoTime());
    QFile file(LoInstaller::engineRoot() + QStringLiteral("/installed.json"));
    // Failing here raises ClientFailure, which is not LoUnavailable, so ensureAlone lets it
    // through to the caller.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(dumpJson(record)) < 0)
        throw ClientFailure(QStringLiteral("无法写入引擎安装记录：") + file.errorString());
}

// Downloads the package to the download file, or raises; recognised engine problems are
// LoUnavailable.
QCoro::Task<DownloadResult> downloadPackage(QUrl url, EngineProgress progress) {
    // A leftover partial file from an earlier attempt is removed before downloading starts.
    QFile::remove(LoInstaller::downloadFile());
    DownloadRequest request;
    request.url = std::move(url);
    request.targetPath = LoInstaller::downloadFile();
    request.headersLimit = LoInstaller::kHeadersLimit;
    request.inactivityLimit = LoInstaller::kInactivityLimit;
    request.maxBytes = LoInstaller::kMaxPackageBytes;
    request.progress = [progress](qint64 received, qint64 total) {
        progress.report(received, total);
    };
    // A cancel that came while the manifest was read still counts.
    if (cancelRequested())
        throw LoUnavailable(QStringLiteral("已取消下载"));
    FileDownload download(std::move(request));
    runningDownload() = &download;
    try {
        DownloadResult result = co_await download.run();
        runningDownload() = nullptr;
        co_return result;
    } catch (const DownloadFailure& failure) {
        runningDownload() = nullptr;
        using Kind = DownloadFailure::Kind;
        switch (failure.kind()) {
        case Kind::HttpStatus:
            throw LoUnavailable(QStringLiteral("引擎下载失败 HTTP %1").arg(failure.status()));
        case Kind::Cancelled:
            throw LoUnavailable(QStringLiteral("已取消下载"));
        case Kind::Incomplete:
            throw LoUnavailable(QStringLiteral("引擎下载不完整（%1/%2 字节）")
                                    .arg(failure.received())
                                    .arg(failure.total()));
        case Kind::Refused:
            throw LoUnavailable(QStringLiteral("引擎下载地址无效（只接受 http 或 https）"));
        default:
            // Any other kind of download failure is passed on unchanged.
            throw;
        }
    }
}

QCoro::Task<std::optional<QString>> ensureAlone(EngineProgress progress) {
    progress.report(EngineStage::Checking);
    // An engine already on disk ends the check before any network access.
    if (std::optional<QString> installed = LoInstaller::installedPath())
        co_return installed;
    const std::optional<LoManifest> manifest = co_await LoInstaller::fetchManifest();
    if (!manifest)
        co_return std::nullopt;
    try {
        co_await LoInstaller::install(*manifest, progress);
    } catch (const LoUnavailable& unavailable) {
        qCDebug(lcPreview).noquote() << "no engine installed:" << unavailable.message();
        // Engine problems end as "no engine" rather than as an error; anything else raised by
        // install propagates.
        co_return std::nullopt;
    }
    // Checked again rather than assumed: a download cancelled during install returns without an
    // engine, which gives nullopt here.
    co_return LoInstaller::installedPath();
}

} // namespace

QString LoInstaller::engineRoot() {
    const QString root =
        NativeServices::directories().applicationSupport() + QStringLiteral("/libreoffice");
    // The folder is created on every call, so callers may write into it at once.
    QDir().mkpath(root);
    return root;
}

std::optional<QString> LoInstaller::installedPath() {
    const QString path =
        engineRoot() + QLatin1Char('/') + DocumentEngineLayout::current().installedExecutable;
    if (QFileInfo(path).isFile())
        return path;
    return std::nullopt;
}

QString LoInstaller::downloadFile() {
    return NativeServices::directories().cache() + QStringLiteral("/libreoffice-payload.zip.part");
}

QUrl LoInstaller::manifestUrl() {
    return QUrl(UpdateLinks::publicBase() + QStringLiteral("/torvane/public/lo/manifest.json"));
}

QCoro::Task<std::optional<LoManifest>> LoInstaller::fetchManifest() {
    const QUrl url = manifestUrl();
    const QString scheme = url.scheme();
    // Only an http or https manifest address is read; anything else means no engine.
    if (scheme != QLatin1String("https") && scheme != QLatin1String("http"))
        co_return std::nullopt;
    HttpRequest request;
    request.url = url;
    request.retryTransient = false;
    request.callLimit = kManifestLimit;
    // Transient failures are not retried, and the body is capped at 64 KiB. Any status other than
    // 200, or any exception, gives no manifest.
    request.maxBodyBytes = 64 * 1024;
    HttpStack stack;
    try {
        const HttpResponse response = co_await stack.send(std::move(request));
        if (response.status != 200)
            co_return std::nullopt;
        const DocumentEngineLayout& layout = DocumentEngineLayout::current();
        co_return LoManifest::fromBody(response.body, layout.manifestKey, layout.topLevelFallback);
    } catch (const std::exception&) {
        logDroppedFailure(lcPreview, QStringLiteral("the engine manifest was not read; no engine"));
        co_return std::nullopt;
    }
}

QCoro::Task<std::optional<QString>> LoInstaller::ensure(EngineProgress progress) {
    // Every call, joiners included, clears a pending cancel.
    cancelRequested() = false;
    if (const std::shared_ptr<InstallFlight> running = currentFlight().lock()) {
        running->addListener(std::move(progress));
        // The signal object lives on this coroutine's frame until it resumes; finish skips it if
        // it is gone.
        auto wakeUp = std::make_unique<detail::TurnSignal>();
        const std::shared_ptr<FlightOutcome> outcome = running->join(wakeUp.get());
        co_await qCoro(wakeUp.get(), &detail::TurnSignal::go);
        if (outcome->failure)
            std::rethrow_exception(outcome->failure);
        co_return outcome->result;
    }
    const auto flight = std::make_shared<InstallFlight>();
    currentFlight() = flight;
    flight->addListener(std::move(progress));
    std::optional<QString> result;
    std::exception_ptr failure;
    try {
        result = co_await ensureAlone(flight->fanOut(flight));
    } catch (...) {
        failure = std::current_exception();
    }
    // The flight is dropped before joiners are woken, so a call arriving after this starts a fresh
    // flight instead of joining one that has ended.
    currentFlight().reset();
    flight->finish(result, failure);
    if (failure)
        std::rethrow_exception(failure);
    co_return result;
}

QCoro::Task<void> LoInstaller::install(LoManifest manifest, EngineProgress progress) {
    // The download and the lock live in the user's own folder: in the shared temporary folder
    // another user could create them first and block every installation.
    const QString work = NativeServices::directories().cache();
    if (!ensurePrivateFolder(work))
        throw LoUnavailable(QStringLiteral("文档引擎的下载目录不可用：") + work);
    QLockFile lock(work + QStringLiteral("/libreoffice-install.lock"));
    // A stale time of 0 means the lock is never treated as stale. tryLock(0) tries once without
    // waiting, so a second instance fails at once.
    lock.setStaleLockTime(0);
    if (!lock.tryLock(0))
        throw ClientFailure(QStringLiteral("另一个程序实例正在安装文档引擎，请稍后重试"));

    progress.report(EngineStage::Downloading);
    const DownloadResult download = co_await downloadPackage(QUrl(manifest.url), progress);
    // A cancel during the download ends the installation quietly: the flag is cleared and the
    // partial file is removed.
    if (cancelRequested()) {
        cancelRequested() = false;
        QFile::remove(downloadFile());
        co_return;
    }
    progress.report(EngineStage::Verifying);
    // The manifest's hash is lower-cased before it is compared with the download's hex digest.
    if (download.sha256Hex != manifest.sha256.toLower().toLatin1()) {
        QFile::remove(downloadFile());
        throw LoUnavailable(QStringLiteral("引擎校验失败（sha256 不一致），已丢弃下载文件"));
    }
    progress.report(EngineStage::Extracting);
    try {
        ZipExtractor::extract(downloadFile(), engineRoot());
    } catch (const ZipExtractError& error) {
        QFile::remove(downloadFile());
        throw LoUnavailable(QStringLiteral("引擎解压失败：") + error.message());
    }
    // Execute bits are set after extraction so the engine's programs can run. The install record
    // is written last, after the partial file is removed.
    addExecuteBits(engineRoot());
    QFile::remove(downloadFile());
    writeInstallRecord(manifest);
    progress.report(EngineStage::Done);
}

void LoInstaller::cancel() {
    cancelRequested() = true;
    // The flag is set first, so a cancel that comes before the download starts is still seen by
    // downloadPackage.
    if (FileDownload* download = runningDownload())
        download->cancel();
}

bool LoInstaller::isCancelled() {
    return cancelRequested();
}

} // namespace torvane
