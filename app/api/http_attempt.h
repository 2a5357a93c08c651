#pragma once

#include "api/api_error.h"
#include "api/curl_multi.h"
#include "api/http_types.h"

#include <QHostAddress>
#include <QObject>

#include <functional>
#include <memory>
#include <optional>

namespace torvane {

// One try of one request over curl: sends the buffered body with its exact length, follows up
// to 5 redirects (never from https to plain http), and reports the response as it streams in.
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
    int status() const { return status_; }
    const HttpHeaders& headers() const { return headers_; }
    bool hasStarted() const { return startReported_; }
    QByteArray takeData();

    // Extra certificate authorities to trust (test servers). Empty: the system's only.
    static void setExtraCaFile(const QString& path);

private:
    static size_t onHeader(char* data, size_t size, size_t count, void* self);
    static size_t onBody(char* data, size_t size, size_t count, void* self);
    void headerLine(const QByteArray& line);
    void scheduleFlush();
    void flush();
    void finish(CURLcode code);
    NetworkError errorFor(CURLcode code) const;

    std::shared_ptr<CurlMulti> multi_;
    HttpRequest request_;
    std::optional<QHostAddress> connectTo_;
    Callbacks callbacks_;
    CURL* easy_ = nullptr;
    curl_slist* headerList_ = nullptr;
    curl_slist* connectToList_ = nullptr;
    char errorBuffer_[CURL_ERROR_SIZE] = {};

    // Filled inside curl callbacks, reported by flush().
    HttpHeaders blockHeaders_;
    bool headersComplete_ = false;
    int status_ = 0;
    HttpHeaders headers_;
    QByteArray pending_;
    bool flushScheduled_ = false;
    bool startReported_ = false;
};

} // namespace torvane
