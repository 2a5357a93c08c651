/*
 * Downloads one URL into a newly created file, hashing and counting the bytes as they arrive.
 * run() checks the address, creates the file, starts the request, arms the timers and then waits
 * for the ended signal. onStarted, onData and onFinished are driven by the reply, and every
 * outcome passes through fail() or end(). These set ended_, so later signals and timer slots do
 * nothing. A failure is kept in failure_ and raised by run() once it resumes, and fail() removes
 * the partial file.
 */
#include "files/file_download.h"

#include "platform/timing.h"
#include "util/log_categories.h"

#include <QCoroSignal>
#include <QCryptographicHash>
#include <QFile>
#include <QLoggingCategory>

namespace torvane {

namespace {

using Kind = DownloadFailure::Kind;

// Truncates toward zero, so a 1500 ms limit is reported as 1 second.
qint64 seconds(std::chrono::milliseconds limit) {
    return std::chrono::duration_cast<std::chrono::seconds>(limit).count();
}

} // namespace

QString FileDownload::loggable(const QUrl& url) {
    return url.adjusted(QUrl::RemoveQuery | QUrl::RemoveFragment | QUrl::RemoveUserInfo).toString();
}

FileDownload::FileDownload(DownloadRequest request, QObject* parent)
    : QObject(parent)
    , request_(std::move(request)) {
    headersTimer_.setSingleShot(true);
    inactivityTimer_.setSingleShot(true);
    // This timer is only started when headersLimit is set, so the dereference always has a value.
    connect(&headersTimer_, &QTimer::timeout, this, [this] {
        fail(DownloadFailure(
            Kind::Timeout,
            QStringLiteral("服务器 %1 秒内没有回应").arg(seconds(*request_.headersLimit))));
    });
    connect(&inactivityTimer_, &QTimer::timeout, this, [this] {
        fail(DownloadFailure(Kind::Timeout, QStringLiteral("下载停滞：%1 秒内没有收到数据")
                                                .arg(seconds(request_.inactivityLimit))));
    });
}

FileDownload::~FileDownload() {
    delete reply_;
    delete hash_;
    // An open file without ended_ means the download object is going away mid-transfer. A failed
    // download has already removed its file, and a finished one keeps it.
    if (file_ && !ended_) {
        file_->close();
        file_->remove();
    }
}

QCoro::Task<DownloadResult> FileDownload::fetch(DownloadRequest request) {
    // The download lives in this coroutine's frame, so it stays alive until run() completes.
    FileDownload download(std::move(request));
    DownloadResult result = co_await download.run();
    co_return result;
}

QCoro::Task<DownloadResult> FileDownload::run() {
    // The address is checked before any file is created, so a refused URL leaves nothing on disk.
    const QString scheme = request_.url.scheme().toLower();
    if (!request_.url.isValid() || request_.url.host().isEmpty() ||
        (scheme != QLatin1String("http") && scheme != QLatin1String("https")))
        throw DownloadFailure(Kind::Refused, QStringLiteral("只能下载 http 或 https 地址"));

    file_ = std::make_unique<QFile>(request_.targetPath);
    // New only: an existing name (or a link planted under it) is refused, never followed.
    if (!file_->open(QIODevice::WriteOnly | QIODevice::NewOnly,
                     QFileDevice::ReadOwner | QFileDevice::WriteOwner)) {
        const QString why = file_->errorString();
        // Reset before throwing, so the destructor does not remove a file of that name that this
        // call never created.
        file_.reset();
        throw DownloadFailure(Kind::File, QStringLiteral("无法创建下载文件：") + why);
    }
    hash_ = new QCryptographicHash(QCryptographicHash::Sha256);
    qCDebug(lcApi).noquote() << "download starts:" << loggable(request_.url);

    HttpRequest request;
    request.url = request_.url;
    // The announced length must be that of the bytes received.
    request.headers = {{"Accept-Encoding", "identity"}};
    // The file and the hash already hold the bytes of this attempt, so the request must not be
    // repeated.
    request.retryTransient = false;
    request.maxBodyBytes = request_.maxBytes;
    request.stallLimit = StallLimit::idle(request_.inactivityLimit);
    request.callLimit = request_.wholeLimit;
    reply_ = stack_.start(std::move(request));
    connect(reply_, &HttpReply::started, this, &FileDownload::onStarted);
    connect(reply_, &HttpReply::readyRead, this, &FileDownload::onData);
    connect(reply_, &HttpReply::finished, this, &FileDownload::onFinished);
    // The headers limit is optional, but the inactivity timer always runs, so a server that never
    // answers still times out.
    if (request_.headersLimit)
        headersTimer_.start(Timing::scaled(*request_.headersLimit));
    inactivityTimer_.start(Timing::scaled(request_.inactivityLimit));

    // Waiting is skipped when the outcome is already known.
    if (!ended_)
        co_await qCoro(this, &FileDownload::ended);
    if (failure_)
        throw *failure_;
    DownloadResult result;
    result.bytes = received_;
    result.sha256Hex = hash_->result().toHex();
    co_return result;
}

void FileDownload::cancel() {
    fail(DownloadFailure(Kind::Cancelled, QStringLiteral("已取消下载")));
}

void FileDownload::onStarted() {
    headersTimer_.stop();
    inactivityTimer_.start(Timing::scaled(request_.inactivityLimit));
    // Any status other than 200 fails at once.
    if (reply_->status() != 200) {
        fail(DownloadFailure(Kind::HttpStatus,
                             QStringLiteral("下载失败 HTTP %1").arg(reply_->status()),
                             reply_->status()));
        return;
    }
    const QByteArray coding = reply_->header("content-encoding").trimmed().toLower();
    bool known = false;
    const qint64 length = reply_->header("content-length").trimmed().toLongLong(&known);
    // total_ stays 0 when the length is missing, unparsable or zero, or when a content coding is
    // used, because the header would then not count the received bytes. For example,
    // "content-length: 1024" with "gzip" gives 0.
    total_ = known && length > 0 && (coding.isEmpty() || coding == "identity") ? length : 0;
}

void FileDownload::onData() {
    // Bytes of a reply that is not 200 are never written, and nothing is written after fail() or
    // end().
    if (ended_ || reply_->status() != 200)
        return;
    const QByteArray chunk = reply_->readAll();
    if (chunk.isEmpty())
        return;
    // Only a non-empty chunk restarts the inactivity timer.
    inactivityTimer_.start(Timing::scaled(request_.inactivityLimit));
    if (file_->write(chunk) != chunk.size()) {
        fail(DownloadFailure(Kind::File,
                             QStringLiteral("写入下载文件失败：") + file_->errorString()));
        return;
    }
    hash_->addData(chunk);
    received_ += chunk.size();
    if (request_.progress)
        request_.progress(received_, total_);
}

void FileDownload::onFinished() {
    if (ended_)
        return;
    // Drains whatever arrived together with the final signal before judging completeness, since
    // onData may itself fail and end the download.
    onData();
    if (ended_)
        return;
    const auto& error = reply_->error();
    // A body shorter than its announced length is reported as Incomplete when the transport gave
    // no error, a transfer error or an unclassified one. For example, 600 of 1000 bytes gives
    // "600/1000"; a time-out error falls through to the next check instead.
    if (reply_->isStarted() && total_ > 0 && received_ < total_ &&
        (!error || error->kind() == NetworkError::Kind::Transfer ||
         error->kind() == NetworkError::Kind::Other)) {
        fail(DownloadFailure(Kind::Incomplete,
                             QStringLiteral("下载不完整（%1/%2 字节）").arg(received_).arg(total_),
                             200, received_, total_));
        return;
    }
    if (error) {
        const Kind kind =
            error->kind() == NetworkError::Kind::Timeout ? Kind::Timeout : Kind::Network;
        fail(DownloadFailure(kind, error->message()));
        return;
    }
    // Even without a transport error, a reply that never started or was not 200 fails here.
    if (!reply_->isStarted() || reply_->status() != 200) {
        fail(DownloadFailure(Kind::HttpStatus,
                             QStringLiteral("下载失败 HTTP %1").arg(reply_->status()),
                             reply_->status()));
        return;
    }
    // Flushing before close catches a write error as a failure instead of losing it.
    if (!file_->flush()) {
        fail(DownloadFailure(Kind::File,
                             QStringLiteral("写入下载文件失败：") + file_->errorString()));
        return;
    }
    file_->close();
    // toHex gives lower case, so the expected digest is trimmed and lowered before comparing. A
    // mismatch removes the file through fail().
    if (!request_.expectedSha256.isEmpty() &&
        hash_->result().toHex() != request_.expectedSha256.trimmed().toLower()) {
        fail(DownloadFailure(Kind::DigestMismatch, QStringLiteral("sha256 不一致")));
        return;
    }
    qCDebug(lcApi).noquote() << "download done:" << loggable(request_.url) << received_ << "bytes";
    end();
}

void FileDownload::fail(DownloadFailure failure) {
    // Only the first outcome counts, and a failure before the request exists, such as cancel()
    // before run(), is ignored.
    if (ended_ || !reply_)
        return;
    qCDebug(lcApi).noquote() << "download failed:" << loggable(request_.url) << failure.message();
    failure_ = std::move(failure);
    reply_->abort();
    if (file_) {
        file_->close();
        file_->remove();
    }
    end();
}

void FileDownload::end() {
    ended_ = true;
    headersTimer_.stop();
    inactivityTimer_.stop();
    // From the event loop: the caller resumes outside the reply's signal and the timers' slots.
    QMetaObject::invokeMethod(this, &FileDownload::ended, Qt::QueuedConnection);
}

} // namespace torvane
