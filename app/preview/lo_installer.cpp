#include "preview/lo_installer.h"

#include "api/http_stack.h"
#include "files/file_download.h"
#include "files/zip_extractor.h"
#include "platform/native_services.h"
#include "preview/engine_layout.h"
#include "update/update_links.h"
#include "util/log_categories.h"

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

bool& cancelRequested() {
    static bool flag = false;
    return flag;
}

QPointer<FileDownload>& runningDownload() {
    static QPointer<FileDownload> download;
    return download;
}

// The installation running now, which later callers join.
class InstallFlight : public QObject {
    Q_OBJECT
public:
    void addListener(EngineProgress listener) {
        if (stage_)
            listener.report(*stage_);
        if (stage_ == EngineStage::Downloading)
            listener.report(received_, total_);
        listeners_.push_back(std::move(listener));
    }
    // Reports to every listener, the ones that joined later included.
    EngineProgress fanOut() {
        EngineProgress out;
        QPointer<InstallFlight> self(this);
        out.stage = [self](EngineStage stage) {
            if (!self)
                return;
            self->stage_ = stage;
            const auto listeners = self->listeners_;
            for (const EngineProgress& listener : listeners)
                listener.report(stage);
        };
        out.progress = [self](qint64 received, qint64 total) {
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
    void finish(std::optional<QString> result, std::exception_ptr failure) {
        result_ = std::move(result);
        failure_ = std::move(failure);
        done_ = true;
        emit finished();
    }
    bool isDone() const { return done_; }
    std::optional<QString> outcome() const {
        if (failure_)
            std::rethrow_exception(failure_);
        return result_;
    }

signals:
    void finished();

private:
    std::vector<EngineProgress> listeners_;
    std::optional<EngineStage> stage_;
    qint64 received_ = 0;
    qint64 total_ = 0;
    bool done_ = false;
    std::optional<QString> result_;
    std::exception_ptr failure_;
};

QPointer<InstallFlight>& currentFlight() {
    static QPointer<InstallFlight> flight;
    return flight;
}

QString localIsoTime() {
    return QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz"));
}

// "chmod -R +x": every file and folder under the root, links left alone; failures ignored.
void addExecuteBits(const QString& root) {
    constexpr auto kExecute = QFile::ExeOwner | QFile::ExeUser | QFile::ExeGroup | QFile::ExeOther;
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
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(dumpJson(record)) < 0)
        throw ClientFailure(QStringLiteral("无法写入引擎安装记录：") + file.errorString());
}

// Downloads the package to the download file, or raises; recognised engine problems are
// LoUnavailable.
QCoro::Task<DownloadResult> downloadPackage(QUrl url, EngineProgress progress) {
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
            throw;
        }
    }
}

QCoro::Task<std::optional<QString>> ensureAlone(EngineProgress progress) {
    progress.report(EngineStage::Checking);
    if (std::optional<QString> installed = LoInstaller::installedPath())
        co_return installed;
    const std::optional<LoManifest> manifest = co_await LoInstaller::fetchManifest();
    if (!manifest)
        co_return std::nullopt;
    try {
        co_await LoInstaller::install(*manifest, progress);
    } catch (const LoUnavailable& unavailable) {
        qCDebug(lcPreview).noquote() << "no engine installed:" << unavailable.message();
        co_return std::nullopt;
    }
    co_return LoInstaller::installedPath();
}

} // namespace

QString LoInstaller::engineRoot() {
    const QString root =
        NativeServices::directories().applicationSupport() + QStringLiteral("/libreoffice");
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
    return NativeServices::directories().temporary() +
           QStringLiteral("/libreoffice-payload.zip.part");
}

QUrl LoInstaller::manifestUrl() {
    return QUrl(UpdateLinks::publicBase() + QStringLiteral("/torvane/public/lo/manifest.json"));
}

QCoro::Task<std::optional<LoManifest>> LoInstaller::fetchManifest() {
    const QUrl url = manifestUrl();
    const QString scheme = url.scheme();
    if (scheme != QLatin1String("https") && scheme != QLatin1String("http"))
        co_return std::nullopt;
    HttpRequest request;
    request.url = url;
    request.retryTransient = false;
    request.callLimit = kManifestLimit;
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
    cancelRequested() = false;
    if (InstallFlight* running = currentFlight()) {
        QPointer<InstallFlight> flight(running);
        flight->addListener(std::move(progress));
        if (!flight->isDone())
            co_await qCoro(flight.data(), &InstallFlight::finished);
        co_return flight->outcome();
    }
    auto flight = std::make_unique<InstallFlight>();
    currentFlight() = flight.get();
    flight->addListener(std::move(progress));
    std::optional<QString> result;
    std::exception_ptr failure;
    try {
        result = co_await ensureAlone(flight->fanOut());
    } catch (...) {
        failure = std::current_exception();
    }
    currentFlight() = nullptr;
    // Joined callers resume inside this signal; the flight goes once they have read it.
    flight->finish(result, failure);
    flight.release()->deleteLater();
    if (failure)
        std::rethrow_exception(failure);
    co_return result;
}

QCoro::Task<void> LoInstaller::install(LoManifest manifest, EngineProgress progress) {
    QLockFile lock(NativeServices::directories().temporary() +
                   QStringLiteral("/libreoffice-install.lock"));
    lock.setStaleLockTime(0);
    if (!lock.tryLock(0))
        throw ClientFailure(QStringLiteral("另一个程序实例正在安装文档引擎，请稍后重试"));

    progress.report(EngineStage::Downloading);
    const DownloadResult download = co_await downloadPackage(QUrl(manifest.url), progress);
    if (cancelRequested()) {
        cancelRequested() = false;
        QFile::remove(downloadFile());
        co_return;
    }
    progress.report(EngineStage::Verifying);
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
    addExecuteBits(engineRoot());
    QFile::remove(downloadFile());
    writeInstallRecord(manifest);
    progress.report(EngineStage::Done);
}

void LoInstaller::cancel() {
    cancelRequested() = true;
    if (FileDownload* download = runningDownload())
        download->cancel();
}

bool LoInstaller::isCancelled() {
    return cancelRequested();
}

} // namespace torvane

#include "lo_installer.moc"
