#pragma once

#include "api/api_error.h"
#include "api/http_stack.h"

#include <QCoroTask>
#include <QObject>
#include <QString>
#include <QTimer>
#include <QUrl>

#include <chrono>
#include <functional>
#include <optional>

class QCryptographicHash;
class QFile;

namespace torvane {

// A download that did not produce its file; the file is gone. Callers word their own texts from
// the kind and its numbers; the message is a plain default.
class DownloadFailure : public ClientFailure {
public:
    enum class Kind {
        Refused,        // not an http(s) address
        HttpStatus,     // status() other than 200
        Cancelled,      // FileDownload::cancel
        Incomplete,     // fewer bytes than the announced length: received() of total()
        DigestMismatch, // the SHA-256 differs from the expected one
        Timeout,        // no headers, no byte, or no end within its limit
        Network,        // the transport failed
        File,           // the file could not be created or written
    };

    DownloadFailure(Kind kind, QString message, int status = 0, qint64 received = 0,
                    qint64 total = 0)
        : ClientFailure(std::move(message))
        , kind_(kind)
        , status_(status)
        , received_(received)
        , total_(total) {}
    Kind kind() const noexcept { return kind_; }
    int status() const noexcept { return status_; }
    qint64 received() const noexcept { return received_; }
    qint64 total() const noexcept { return total_; }

private:
    Kind kind_;
    int status_;
    qint64 received_;
    qint64 total_;
};

struct DownloadRequest {
    QUrl url;                  // http or https only, on redirects too
    QString targetPath;        // created here, exclusively, mode 0600; must not exist
    QByteArray expectedSha256; // hex, any case; empty: not checked
    // Until the status and headers arrive / for the whole transfer; unset: no limit.
    std::optional<std::chrono::milliseconds> headersLimit;
    std::optional<std::chrono::milliseconds> wholeLimit;
    // Without a single byte for this long the download fails with a time-out.
    std::chrono::milliseconds inactivityLimit = std::chrono::seconds(60);
    qint64 maxBytes = 4LL << 30;
    // After each chunk: bytes received so far, bytes announced (0: no length announced).
    std::function<void(qint64 received, qint64 total)> progress;
};

struct DownloadResult {
    qint64 bytes = 0;
    QByteArray sha256Hex; // lower case
};

// Streams one GET to a file with no retries and no authorisation. Lengths count the bytes on
// the wire (the request asks for no content coding). The limits are real time, scaled by Timing.
// The URL's query never goes into a log line (it may carry a token).
class FileDownload : public QObject {
    Q_OBJECT
public:
    explicit FileDownload(DownloadRequest request, QObject* parent = nullptr);
    // Stops the transfer and removes a partial file.
    ~FileDownload() override;

    // Once per object. Raises DownloadFailure.
    QCoro::Task<DownloadResult> run();
    // Stops the transfer at once, also when no byte is arriving; run() raises Cancelled.
    void cancel();

    // One download without a handle to cancel it.
    static QCoro::Task<DownloadResult> fetch(DownloadRequest request);

    // The address as it may be logged: no query, fragment or user info.
    static QString loggable(const QUrl& url);

signals:
    void ended(); // once, when run()'s outcome is known

private:
    void onStarted();
    void onData();
    void onFinished();
    void fail(DownloadFailure failure);
    void end();

    DownloadRequest request_;
    HttpStack stack_;
    HttpReply* reply_ = nullptr;
    std::unique_ptr<QFile> file_;
    QCryptographicHash* hash_ = nullptr;
    QTimer headersTimer_;
    QTimer inactivityTimer_;
    qint64 received_ = 0;
    qint64 total_ = 0;
    bool ended_ = false;
    std::optional<DownloadFailure> failure_;
};

} // namespace torvane
