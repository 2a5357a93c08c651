#pragma once

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>
#include <QUrl>

#include <chrono>
#include <map>
#include <optional>

namespace torvane {

// When a transfer counts as stalled: fewer than `minBytes` moved (sent and received together)
// within one `window`. Windows run back to back from the start of each try, so a stall is noticed
// within two of them; the transfer then fails with a time-out. Given in real time, scaled by
// Timing.
struct StallLimit {
    std::chrono::milliseconds window;
    qint64 minBytes;

    // An ordinary request: under a byte a second over half a minute. A server that accepted and
    // stalled, or a connection that died while the machine slept, would hold it for good.
    static constexpr StallLimit lowSpeed() { return {std::chrono::seconds(30), 30}; }
    // A long-lived stream, quiet between its events: not a single byte for `window`.
    static constexpr StallLimit idle(std::chrono::milliseconds window) { return {window, 1}; }
};

// A body part read from disk as the transfer goes, so that an upload is never held in memory.
struct BodyFile {
    QString path;
    qint64 size = 0;    // the bytes sent (the file's size when the request was made)
    QByteArray trailer; // sent after the file's bytes
};

struct HttpRequest {
    QByteArray method = "GET";
    QUrl url;
    QList<QPair<QByteArray, QByteArray>> headers; // sent in this order
    // Sent with its exact length and resent whole on a retry; followed by `file` when set.
    QByteArray body;
    std::optional<BodyFile> file;
    // A long-lived stream of small events (server-sent events) is read at most once per this
    // many milliseconds: what arrives meanwhile waits in the socket and is read in one go.
    // 0: every arrival is read at once.
    int readRestMs = 0;
    // Unset: StallLimit::lowSpeed().
    std::optional<StallLimit> stallLimit;
    // The whole call, retries and their waits included (real time, scaled by Timing). At the
    // limit the transfer is stopped, which frees its connection, and the call fails with
    // CallTimeout. Unset: no limit.
    std::optional<std::chrono::milliseconds> callLimit;
    // A larger response body fails the request before it is held. 0: no bound (a stream,
    // which its reader takes as it comes).
    qint64 maxBodyBytes = kMaxBodyBytes;
    // False: a failure before the response is raised at once, never retried (a download whose
    // caller offers its own retry).
    bool retryTransient = true;

    static constexpr qint64 kMaxBodyBytes = 32LL << 20;

    qint64 bodySize() const { return body.size() + (file ? file->size + file->trailer.size() : 0); }
    // A non-idempotent request is only resent when it never left this machine.
    bool isIdempotent() const { return method != "POST" && method != "PATCH"; }
    // The request carries the user's bearer token.
    bool carriesCredentials() const {
        for (const auto& header : headers) {
            if (header.first.compare("Authorization", Qt::CaseInsensitive) == 0)
                return true;
        }
        return false;
    }
};

// Response headers by lower-case name; repeated headers are joined by ",".
using HttpHeaders = std::map<QByteArray, QByteArray>;

struct HttpResponse {
    int status = 0;
    HttpHeaders headers;
    QByteArray body;

    QByteArray header(const QByteArray& name) const {
        const auto it = headers.find(name.toLower());
        return it == headers.end() ? QByteArray() : it->second;
    }
};

} // namespace torvane
