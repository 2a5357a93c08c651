#pragma once

#include "api/api_error.h"
#include "api/body_reader.h"
#include "api/curl_multi.h"
#include "api/http_types.h"

#include <QHostAddress>
#include <QObject>
#include <QTimer>

#include <functional>
#include <memory>
#include <optional>

namespace torvane {

// One try of one request over curl: sends the body with its exact length (a file part read from
// disk as it goes), follows up to 5 redirects (never from https to plain http, and for a request
// that is not idempotent never to another origin, which would receive its body), keeps probing
// an idle connection, and reports the response as it streams in. It fails on its own when the
// transfer stalls (HttpRequest::stallLimit) or the body outgrows HttpRequest::maxBodyBytes.
// Callbacks run from the event loop, never inside curl.
class HttpAttempt : public QObject {
    Q_OBJECT
public:
    struct Callbacks {
        std::function<void()> started; // status and headers are known
        std::function<void()> data;    // takeData() has bytes
        std::function<void(std::optional<NetworkError>)> done;
    };

    HttpAttempt(std::shared_ptr<CurlMulti> multi, const HttpRequest& request,
                std::optional<QHostAddress> connectTo, Callbacks callbacks);
    ~HttpAttempt() override;

    void start();
    // Stops the transfer; nothing is reported afterwards, not even by a callback already queued.
    // The owner may then delete the attempt later (it may be the one whose callback runs now).
    void stop();
    int status() const { return status_; }
    const HttpHeaders& headers() const { return headers_; }
    bool hasStarted() const { return startReported_; }
    QByteArray takeData();

    // Extra certificate authorities to trust (test servers). Empty: the system's only.
    static void setExtraCaFile(const QString& path);

private:
    // Why the attempt stopped the transfer itself.
    enum class Stop { None, Stalled, TooLarge, RedirectRefused, BodyUnreadable };

    static size_t onHeader(char* data, size_t size, size_t count, void* self);
    static size_t onBody(char* data, size_t size, size_t count, void* self);
    static size_t onRead(char* buffer, size_t size, size_t count, void* self);
    static int onSeek(void* self, curl_off_t offset, int origin);
    // False when the transfer must stop here.
    bool headerLine(const QByteArray& line);
    bool acceptsRedirect();
    void checkProgress();
    qint64 bytesMovedSinceLastCheck();
    void stopTransfer(Stop reason);
    void scheduleFlush();
    void flush();
    void finish(CURLcode code);
    void report(std::optional<NetworkError> error);
    NetworkError errorFor(CURLcode code) const;
    NetworkError stopError() const;
    bool requestWasSent() const;

    std::shared_ptr<CurlMulti> multi_;
    HttpRequest request_;
    std::optional<QHostAddress> connectTo_;
    Callbacks callbacks_;
    CURL* easy_ = nullptr;
    curl_slist* headerList_ = nullptr;
    curl_slist* connectToList_ = nullptr;
    char errorBuffer_[CURL_ERROR_SIZE] = {};
    std::optional<BodyReader> bodyReader_;

    // Filled inside curl callbacks, reported by flush().
    HttpHeaders blockHeaders_;
    bool headersComplete_ = false;
    int status_ = 0;
    HttpHeaders headers_;
    QByteArray pending_;
    bool flushScheduled_ = false;
    bool startReported_ = false;
    bool doneReported_ = false;

    StallLimit stallLimit_;
    QTimer progressCheck_;
    qint64 received_ = 0; // header and body bytes, over every response of the try
    qint64 bodyBytes_ = 0;
    // Counters at the last progress check (curl's may start again from 0 on a redirect).
    qint64 checkedReceived_ = 0;
    qint64 checkedRequestBytes_ = 0;
    qint64 checkedUploadBytes_ = 0;
    Stop stop_ = Stop::None;
    QString refusedOrigin_;
    // The transfer ended on its own without a failure: its handle may serve another request.
    bool endedCleanly_ = false;
};

} // namespace torvane
