#pragma once

#include "util/json.h"

#include <QByteArray>
#include <QHostAddress>
#include <QList>
#include <QPair>
#include <QString>
#include <QUrlQuery>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

namespace torvane::testing {

// Header fields in the order they were sent, names in their original case.
using FakeHeaders = QList<QPair<QByteArray, QByteArray>>;

// One request as the fake server received it; tests read these from the request log.
struct RecordedRequest {
    QByteArray method;
    // Percent-decoded path without the query, exactly as requested (base path included).
    QString path;
    // `path` with the server's base path ("/torvane") removed; this is what routes match.
    QString routePath;
    // The request target byte for byte (still encoded, query included).
    QByteArray rawTarget;
    QUrlQuery query;
    QByteArray httpVersion;
    FakeHeaders headers;
    // The body as received; a chunked body is already joined.
    QByteArray body;
    // 1 for the first accepted connection, counting up.
    int connectionId = 0;
    // The address the client connected to (tells 127.0.0.1 from 127.0.0.2).
    QHostAddress localAddress;
    std::chrono::steady_clock::time_point receivedAt;

    // First value of the header `name` (case-insensitive); empty when absent.
    QByteArray header(const QByteArray& name) const;
    bool hasHeader(const QByteArray& name) const;
    // Fully decoded value of a query parameter; empty when absent.
    QString queryValue(const QString& key) const;
    // The body parsed as JSON; nothing when it is not JSON.
    std::optional<Json> json() const;
    // Top-level keys of a JSON object body in the order they were sent; empty otherwise.
    std::vector<std::string> bodyKeys() const;
};

} // namespace torvane::testing
