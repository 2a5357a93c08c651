#pragma once

#include "support/fake_request.h"

#include <QByteArray>

#include <optional>

namespace torvane::testing {

// One request as it came off the wire, before the server adds what it knows about the connection.
struct ParsedRequest {
    QByteArray method;
    QByteArray target;
    QByteArray version;
    FakeHeaders headers;
    QByteArray body;
    // Whether the client lets the connection serve another request after this one.
    bool keepAlive = true;
};

// Incremental HTTP/1.1 request parser: bytes go in as they arrive, whole requests come out one at
// a time. Bodies are read by Content-Length or by chunked transfer coding.
class FakeHttpParser {
public:
    enum class Status { NeedMore, Complete, Malformed };

    void append(const QByteArray& bytes) { m_buffer.append(bytes); }

    // Takes the next complete request off the buffer into `request` (when Complete).
    Status next(ParsedRequest* request);

    // True once for a request whose head asked for "Expect: 100-continue" and whose body is
    // still to come; clients such as curl otherwise pause before sending the body.
    bool takeContinueRequest();

    // Why the last call returned Malformed.
    QByteArray error() const { return m_error; }

private:
    enum class BodyKind { None, Length, Chunked };
    enum class ChunkedStatus { Incomplete, Done, Bad };

    Status parseHead();
    ChunkedStatus decodeChunked(QByteArray* body, qsizetype* consumed) const;
    Status fail(const QByteArray& why);

    QByteArray m_buffer;
    std::optional<ParsedRequest> m_pending; // head parsed, body still due
    BodyKind m_bodyKind = BodyKind::None;
    qsizetype m_contentLength = 0;
    bool m_continueDue = false;
    QByteArray m_error;
};

} // namespace torvane::testing
