#pragma once

#include "preview/engine_progress.h"

#include <QCoroTask>
#include <QObject>
#include <QString>

#include <optional>

class QPdfDocument;

namespace torvane {

// What the previewer is asked to show: a file on disk (wins), or one to download first.
struct FilePreviewParams {
    QString title;       // shown in the app bar; names a downloaded copy
    QString localPath;   // a file already on disk
    QString url;         // a file to download first (http or https)
    QString downloadUrl; // when set: "download the original" and the default-application button
};

enum class PreviewKind { Pdf, Office, Image, Text, Other };

// By the lower-cased extension; office before text, so .txt and .csv are converted.
PreviewKind previewKindOf(const QString& path);

// The file previewer's model: resolves the file (downloading it when needed), converts office
// documents through the document engine, and holds what the screen shows. Emits `changed`
// after every change. Work still running when it is destroyed finishes without touching it.
class FilePreviewState : public QObject {
    Q_OBJECT
public:
    // What the body shows, in the order the cases are decided.
    enum class Body { Loading, EngineCard, Failure, NoFile, Pdf, Image, Text, Unsupported };

    explicit FilePreviewState(FilePreviewParams params, QObject* parent = nullptr);
    ~FilePreviewState() override;

    // Resolves and prepares the file; once.
    void start();
    // Converts again after the engine card's "download and preview"; only with a resolved path.
    void retryEngine();
    // Stops the engine download (shared by every previewer) and hides the cancel button.
    void cancelDownload();
    // Opens the local file with the system's default application (nothing without one).
    void openExternally();
    // Opens downloadUrl in the browser.
    void downloadOriginal();

    const FilePreviewParams& params() const { return params_; }
    const QString& resolvedPath() const { return resolvedPath_; }
    bool isLoading() const { return loading_; }
    bool isEngineMissing() const { return engineMissing_; }
    const QString& errorText() const { return errorText_; }
    std::optional<EngineStage> stage() const { return stage_; }
    qint64 received() const { return received_; }
    qint64 total() const { return total_; }
    QPdfDocument* pdf() const { return pdf_; }
    PreviewKind kind() const { return previewKindOf(resolvedPath_); }
    Body body() const;

    // "25%  75.0 / 300.0 MB" while the engine downloads with a known size; empty otherwise.
    QString progressLine() const;
    static QString progressLine(qint64 received, qint64 total);
    // "<micros>_<title with every character but ASCII letters, digits, _ . - as _>".
    static QString downloadName(qint64 microsSinceEpoch, const QString& title);

    // A text file's contents as UTF-8, at most kMaxTextBytes of it; `error` when unreadable.
    struct TextRead {
        QString text;
        QString error;
        bool cut = false;
    };
    static TextRead readText(const QString& path);

    static constexpr std::chrono::seconds kDownloadLimit{120};
    static constexpr qint64 kMaxTextBytes = 4LL << 20;
    static constexpr qint64 kMaxDownloadBytes = 512LL << 20;
    // A PDF that asks for a password to open.
    static inline const QString kProtectedPdfText =
        QStringLiteral("PDF 文件受密码保护，无法在应用内预览，可改用其他应用打开");

signals:
    void changed();

private:
    QCoro::Task<void> prepare();
    QCoro::Task<void> convert();
    EngineProgress engineProgress();
    void openPdf(const QString& path);
    void keepFailure(const std::exception_ptr& failure);

    FilePreviewParams params_;
    QString resolvedPath_;
    bool loading_ = true;
    bool engineMissing_ = false;
    QString errorText_;
    QPdfDocument* pdf_ = nullptr;
    std::optional<EngineStage> stage_;
    qint64 received_ = 0;
    qint64 total_ = 0;
    bool started_ = false;
};

} // namespace torvane
