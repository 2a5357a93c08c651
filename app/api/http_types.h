#pragma once

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QUrl>

#include <map>

namespace torvane {

struct HttpRequest {
    QByteArray method = "GET";
    QUrl url;
    QList<QPair<QByteArray, QByteArray>> headers; // sent in this order
    QByteArray body;                              // buffered whole: exact length, resendable
    // A long-lived stream of small events (server-sent events) is read at most once per this
    // many milliseconds: what arrives meanwhile waits in the socket and is read in one go.
    // 0: every arrival is read at once.
    int readRestMs = 0;

    // A non-idempotent request is only resent when it never left this machine.
    bool isIdempotent() const { return method != "POST" && method != "PATCH"; }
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
