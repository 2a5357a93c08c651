/*
 * Works out which preview a file gets from its extension and drives one previewer's model from
 * start to finish. `start` runs `prepare` once in the background: it downloads a remote file to
 * the temporary folder when no local path is given, opens PDFs, and has office files converted to
 * PDF through the engine. Any failure is kept as an error text or as a missing-engine flag. Each
 * change emits `changed`, and `body` turns the fields into the one case the screen shows. Every
 * coroutine holds a QPointer and stops before touching fields once the model is gone.
 */
#include "preview/file_preview_state.h"

#include "api/api_error.h"
#include "files/file_download.h"
#include "platform/native_services.h"
#include "preview/lo_installer.h"
#include "preview/office_converter.h"
#include "util/detached_task.h"
#include "util/log_categories.h"

#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QPdfDocument>
#include <QPointer>
#include <QSet>
#include <QUrl>

namespace torvane {

namespace {

constexpr qsizetype kMaxTitleInName = 150;

QString extensionOf(const QString& path) {
    const QString name = QFileInfo(path).fileName();
    // A name without a dot has no extension; "archive.tar.GZ" gives "gz", since only the last dot
    // counts.
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    return dot < 0 ? QString() : name.mid(dot + 1).toLower();
}

} // namespace

PreviewKind previewKindOf(const QString& path) {
    static const QSet<QString> kImages = {QStringLiteral("png"),  QStringLiteral("jpg"),
                                          QStringLiteral("jpeg"), QStringLiteral("gif"),
                                          QStringLiteral("webp"), QStringLiteral("bmp")};
    static const QSet<QString> kTexts = {QStringLiteral("md"),  QStringLiteral("json"),
                                         QStringLiteral("log"), QStringLiteral("html"),
                                         QStringLiteral("xml"), QStringLiteral("yaml"),
                                         QStringLiteral("yml")};
    const QString extension = extensionOf(path);
    if (extension == QLatin1String("pdf"))
        return PreviewKind::Pdf;
    // The office check comes before the image and text sets, so an extension claimed by both goes
    // to conversion.
    if (OfficeConverter::isOffice(path))
        return PreviewKind::Office;
    if (kImages.contains(extension))
        return PreviewKind::Image;
    if (kTexts.contains(extension))
        return PreviewKind::Text;
    return PreviewKind::Other;
}

FilePreviewState::FilePreviewState(FilePreviewParams params, QObject* parent)
    : QObject(parent)
    , params_(std::move(params)) {}

FilePreviewState::~FilePreviewState() = default;

FilePreviewState::Body FilePreviewState::body() const {
    // Loading wins over everything, so a failure stays hidden until the work ends. The engine card
    // comes before Failure because keepFailure sets an error text along with the missing-engine
    // flag.
    if (loading_)
        return Body::Loading;
    if (engineMissing_)
        return Body::EngineCard;
    if (!errorText_.isEmpty())
        return Body::Failure;
    if (resolvedPath_.isEmpty())
        return Body::NoFile;
    if (pdf_)
        return Body::Pdf;
    switch (kind()) {
    case PreviewKind::Image:
        return Body::Image;
    case PreviewKind::Text:
        return Body::Text;
    default:
        return Body::Unsupported;
    }
}

QString FilePreviewState::progressLine() const {
    if (stage_ != EngineStage::Downloading)
        return {};
    return progressLine(received_, total_);
}

QString FilePreviewState::progressLine(qint64 received, qint64 total) {
    if (total <= 0)
        return {};
    const double mb = 1048576.0;
    // For example, 524288 of 1048576 bytes gives "50%  0.5 / 1.0 MB". A total of 0 or less gives
    // an empty line.
    const auto percent = qRound64(static_cast<double>(received) / static_cast<double>(total) * 100);
    return QStringLiteral("%1%  %2 / %3 MB")
        .arg(percent)
        .arg(static_cast<double>(received) / mb, 0, 'f', 1)
        .arg(static_cast<double>(total) / mb, 0, 'f', 1);
}

QString FilePreviewState::downloadName(qint64 microsSinceEpoch, const QString& title) {
    // The title is cut to 150 UTF-16 units before replacing. "Q3 report (final).pdf" becomes
    // "Q3_report__final_.pdf", with every space and bracket turned into "_".
    QString safe = title.left(kMaxTitleInName);
    for (QChar& c : safe) {
        const bool allowed = (c >= QLatin1Char('a') && c <= QLatin1Char('z')) ||
                             (c >= QLatin1Char('A') && c <= QLatin1Char('Z')) ||
                             (c >= QLatin1Char('0') && c <= QLatin1Char('9')) ||
                             c == QLatin1Char('_') || c == QLatin1Char('.') ||
                             c == QLatin1Char('-');
        if (!allowed)
            c = QLatin1Char('_');
    }
    return QString::number(microsSinceEpoch) + QLatin1Char('_') + safe;
}

FilePreviewState::TextRead FilePreviewState::readText(const QString& path) {
    TextRead out;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        out.error = file.errorString();
        return out;
    }
    // One byte past the limit is read only to learn whether the file is longer. `cut` then holds,
    // and the text keeps only the first kMaxTextBytes.
    const QByteArray bytes = file.read(kMaxTextBytes + 1);
    // An empty read counts as a failure only when the device reports an error, so an empty file
    // gives empty text.
    if (bytes.isEmpty() && file.error() != QFileDevice::NoError) {
        out.error = file.errorString();
        return out;
    }
    out.cut = bytes.size() > kMaxTextBytes;
    out.text = QString::fromUtf8(bytes.left(kMaxTextBytes));
    return out;
}

void FilePreviewState::start() {
    // Later calls do nothing, so showing the screen again never restarts the work.
    if (started_)
        return;
    started_ = true;
    startDetached(lcPreview, "preparing a file preview", prepare());
}

EngineProgress FilePreviewState::engineProgress() {
    EngineProgress progress;
    // The callbacks may outlive this model inside the installer, so each one checks the QPointer
    // before writing fields.
    QPointer<FilePreviewState> self(this);
    progress.progress = [self](qint64 received, qint64 total) {
        if (!self)
            return;
        self->received_ = received;
        self->total_ = total;
        emit self->changed();
    };
    progress.stage = [self](EngineStage stage) {
        if (!self)
            return;
        self->stage_ = stage;
        emit self->changed();
    };
    return progress;
}

void FilePreviewState::keepFailure(const std::exception_ptr& failure) {
    try {
        std::rethrow_exception(failure);
    } catch (const LoUnavailable& unavailable) {
        engineMissing_ = true;
        errorText_ = unavailable.message();
    } catch (...) {
        errorText_ = failureText(std::current_exception());
    }
}

void FilePreviewState::openPdf(const QString& path) {
    // QtPdf leaks what it set up for a file that is no PDF at all: such a file is told apart
    // by its header first (PDF readers accept the header within the first kilobyte).
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly) || !file.read(1024).contains("%PDF-"))
        throw ClientFailure(QStringLiteral("PDF 文件无法打开"));
    file.close();
    // The document is parented to this model. On success it replaces any earlier one, which is
    // deleted.
    auto* document = new QPdfDocument(this);
    const QPdfDocument::Error error = document->load(path);
    if (error != QPdfDocument::Error::None) {
        delete document;
        // The previewer asks for no password: a protected file is named as such, not as broken.
        if (error == QPdfDocument::Error::IncorrectPassword)
            throw ClientFailure(kProtectedPdfText);
        throw ClientFailure(QStringLiteral("PDF 文件无法打开"));
    }
    delete pdf_;
    pdf_ = document;
}

QCoro::Task<void> FilePreviewState::prepare() {
    QPointer<FilePreviewState> self(this);
    std::exception_ptr failure;
    try {
        QString path = params_.localPath;
        if (path.isEmpty() && !params_.url.isEmpty()) {
            // The download name is built from microseconds (milliseconds times 1000) and the
            // cleaned title, so two downloads of one title get different files.
            const QString target =
                NativeServices::directories().temporary() + QLatin1Char('/') +
                downloadName(QDateTime::currentMSecsSinceEpoch() * 1000, params_.title);
            DownloadRequest request;
            request.url = QUrl(params_.url);
            request.targetPath = target;
            request.wholeLimit = kDownloadLimit;
            request.maxBytes = kMaxDownloadBytes;
            co_await FileDownload::fetch(std::move(request));
            if (!self)
                co_return;
            path = target;
        }
        // This is set even when empty; body then reports NoFile. kind() is derived from this path,
        // so it must be set before the branches below.
        resolvedPath_ = path;
        if (!path.isEmpty()) {
            if (kind() == PreviewKind::Pdf)
                openPdf(path);
            else if (kind() == PreviewKind::Office)
                co_await convert();
        }
    } catch (...) {
        failure = std::current_exception();
    }
    // A failure is stored rather than handled inside the catch, so the model is checked for
    // existence before any field is written.
    if (!self)
        co_return;
    if (failure)
        keepFailure(failure);
    loading_ = false;
    stage_.reset();
    emit changed();
}

QCoro::Task<void> FilePreviewState::convert() {
    QPointer<FilePreviewState> self(this);
    // A failure to convert, or to open the converted PDF, propagates to prepare or to retryEngine,
    // which keep it.
    const QString pdf = co_await OfficeConverter::convertToPdf(resolvedPath_, engineProgress());
    if (!self)
        co_return;
    openPdf(pdf);
}

void FilePreviewState::retryEngine() {
    if (resolvedPath_.isEmpty())
        return;
    // The fields are reset first, so the body switches to Loading and the old card or error
    // disappears before conversion starts.
    loading_ = true;
    engineMissing_ = false;
    errorText_.clear();
    stage_ = EngineStage::Checking;
    received_ = 0;
    total_ = 0;
    emit changed();
    QPointer<FilePreviewState> self(this);
    // The lambda captures nothing and takes the QPointer as a parameter. Coroutine parameters are
    // copied into the frame, while lambda captures would dangle once the temporary lambda is gone.
    auto retry = [](QPointer<FilePreviewState> self) -> QCoro::Task<void> {
        std::exception_ptr failure;
        try {
            co_await self->convert();
        } catch (...) {
            failure = std::current_exception();
        }
        if (!self)
            co_return;
        if (failure)
            self->keepFailure(failure);
        self->loading_ = false;
        self->stage_.reset();
        emit self->changed();
    };
    startDetached(lcPreview, "converting a file preview again", retry(self));
}

void FilePreviewState::cancelDownload() {
    // The cancel flag is shared by every previewer. Clearing the stage hides the cancel button at
    // once, before the installer reports anything.
    LoInstaller::cancel();
    stage_.reset();
    emit changed();
}

void FilePreviewState::openExternally() {
    if (!resolvedPath_.isEmpty())
        NativeServices::fileOpener().openFile(resolvedPath_);
}

void FilePreviewState::downloadOriginal() {
    if (!params_.downloadUrl.isEmpty())
        NativeServices::urlLauncher().openUrl(QUrl(params_.downloadUrl));
}

} // namespace torvane
