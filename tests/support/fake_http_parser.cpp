/*
 * Turns bytes buffered by append() into requests one at a time. next() parses a head once into
 * m_pending, then waits for the body it announced, by Content-Length or chunked coding; head and
 * body bytes are removed from the buffer only once complete, so bytes of a following request stay
 * for the next call. keepAlive follows the version and the Connection header, and
 * takeContinueRequest reports a pending "Expect: 100-continue" once per request.
 */
#include "support/fake_http_parser.h"

#include <QList>

namespace torvane::testing {
namespace {

// A head larger than this is refused instead of buffered without end.
constexpr qsizetype kMaxHeadBytes = 64 * 1024;

// Case-insensitive search of a comma-separated header list, such as "keep-alive, Upgrade".
bool hasToken(const QByteArray& list, const QByteArray& token) {
    for (const QByteArray& item : list.split(',')) {
        if (item.trimmed().compare(token, Qt::CaseInsensitive) == 0)
            return true;
    }
    return false;
}

// Joins every value of a repeated header with commas, in order; an absent header gives an empty
// result.
QByteArray headerOf(const FakeHeaders& headers, const QByteArray& name) {
    QByteArray joined;
    for (const auto& [key, value] : headers) {
        if (key.compare(name, Qt::CaseInsensitive) != 0)
            continue;
        if (!joined.isEmpty())
            joined += ',';
        joined += value;
    }
    return joined;
}

} // namespace

// Keeps the reason for error() until the next failure.
FakeHttpParser::Status FakeHttpParser::fail(const QByteArray& why) {
    m_error = why;
    return Status::Malformed;
}

FakeHttpParser::Status FakeHttpParser::next(ParsedRequest* request) {
    // A head kept from an earlier NeedMore call is not parsed again; only its body is awaited.
    if (!m_pending) {
        const Status head = parseHead();
        if (head != Status::Complete)
            return head;
    }

    QByteArray body;
    switch (m_bodyKind) {
    case BodyKind::None:
        break;
    case BodyKind::Length:
        // Waits for the whole body; bytes past it stay buffered for the next request.
        if (m_buffer.size() < m_contentLength)
            return Status::NeedMore;
        body = m_buffer.left(m_contentLength);
        m_buffer.remove(0, m_contentLength);
        break;
    case BodyKind::Chunked: {
        qsizetype consumed = 0;
        const ChunkedStatus chunked = decodeChunked(&body, &consumed);
        if (chunked == ChunkedStatus::Bad)
            return fail("bad chunked body");
        if (chunked == ChunkedStatus::Incomplete)
            return Status::NeedMore;
        // Buffer bytes are dropped only after the whole chunked body decoded, since decoding
        // restarts from the buffer's start on each call.
        m_buffer.remove(0, consumed);
        break;
    }
    }

    *request = std::move(*m_pending);
    request->body = std::move(body);
    m_pending.reset();
    m_continueDue = false;
    return Status::Complete;
}

// Read-once: a second call for the same request returns false.
bool FakeHttpParser::takeContinueRequest() {
    const bool due = m_continueDue;
    m_continueDue = false;
    return due;
}

FakeHttpParser::Status FakeHttpParser::parseHead() {
    // Empty lines before a request line are allowed (and sent by some clients after a body).
    while (m_buffer.startsWith("\r\n"))
        m_buffer.remove(0, 2);
    // The size limit applies only while no blank line has arrived yet.
    const qsizetype end = m_buffer.indexOf("\r\n\r\n");
    if (end < 0)
        return m_buffer.size() > kMaxHeadBytes ? fail("head too large") : Status::NeedMore;

    const QList<QByteArray> lines = m_buffer.left(end).split('\n');
    // The head and its blank line leave the buffer before validation, so a malformed head is
    // already consumed when fail() returns.
    m_buffer.remove(0, end + 4);

    ParsedRequest request;
    // Needs exactly three single-space-separated fields, as in "GET /path HTTP/1.1".
    const QList<QByteArray> parts = lines.first().trimmed().split(' ');
    if (parts.size() != 3 || parts[0].isEmpty() || parts[1].isEmpty())
        return fail("bad request line");
    request.method = parts[0];
    request.target = parts[1];
    request.version = parts[2];
    if (request.version != "HTTP/1.1" && request.version != "HTTP/1.0")
        return fail("unsupported version");

    for (qsizetype i = 1; i < lines.size(); ++i) {
        QByteArray line = lines[i];
        if (line.endsWith('\r'))
            line.chop(1);
        const qsizetype colon = line.indexOf(':');
        // A header name must be non-empty with no space or tab; values are trimmed and repeats
        // kept in order.
        if (colon <= 0 || line.left(colon).contains(' ') || line.left(colon).contains('\t'))
            return fail("bad header line");
        request.headers.append({line.left(colon), line.mid(colon + 1).trimmed()});
    }

    const QByteArray connection = headerOf(request.headers, "Connection");
    // HTTP/1.1 stays open unless Connection lists close; HTTP/1.0 stays open only if it lists
    // keep-alive.
    request.keepAlive = request.version == "HTTP/1.1" ? !hasToken(connection, "close")
                                                      : hasToken(connection, "keep-alive");

    m_bodyKind = BodyKind::None;
    m_contentLength = 0;
    // Chunked coding wins over Content-Length. A length of 0 means no body, and repeated lengths
    // join to "5,5", which fails to parse.
    if (hasToken(headerOf(request.headers, "Transfer-Encoding"), "chunked")) {
        m_bodyKind = BodyKind::Chunked;
    } else {
        const QByteArray length = headerOf(request.headers, "Content-Length");
        if (!length.isEmpty()) {
            bool ok = false;
            m_contentLength = length.toLongLong(&ok);
            if (!ok || m_contentLength < 0)
                return fail("bad Content-Length");
            if (m_contentLength > 0)
                m_bodyKind = BodyKind::Length;
        }
    }
    // 100-continue is due only when a body is expected and Expect is exactly that token, ignoring
    // case.
    m_continueDue =
        m_bodyKind != BodyKind::None &&
        headerOf(request.headers, "Expect").compare("100-continue", Qt::CaseInsensitive) == 0;
    m_pending = std::move(request);
    return Status::Complete;
}

// Decodes from the start of the buffer each time it is called; only the rare chunked upload
// pays for that, and it keeps the parser free of half-decoded state.
FakeHttpParser::ChunkedStatus FakeHttpParser::decodeChunked(QByteArray* body,
                                                            qsizetype* consumed) const {
    // For "3\r\nabc\r\n0\r\n\r\n" the body is "abc" and consumed is 3 + 5 + 3 + 2 = 13.
    QByteArray joined;
    qsizetype pos = 0;
    for (;;) {
        const qsizetype lineEnd = m_buffer.indexOf("\r\n", pos);
        if (lineEnd < 0)
            return ChunkedStatus::Incomplete;
        QByteArray sizeText = m_buffer.mid(pos, lineEnd - pos);
        const qsizetype extension = sizeText.indexOf(';');
        if (extension >= 0)
            sizeText.truncate(extension);
        sizeText = sizeText.trimmed();
        bool ok = false;
        const qsizetype size = sizeText.toLongLong(&ok, 16);
        // More than 15 hex digits is rejected so the size fits a qsizetype; chunk extensions after
        // ';' were dropped above.
        if (!ok || size < 0 || sizeText.size() > 15)
            return ChunkedStatus::Bad;
        pos = lineEnd + 2;

        // Trailer lines are skipped, not kept; the first empty line ends the body.
        if (size == 0) {
            // Trailer fields, then the empty line that ends the body.
            for (;;) {
                const qsizetype trailerEnd = m_buffer.indexOf("\r\n", pos);
                if (trailerEnd < 0)
                    return ChunkedStatus::Incomplete;
                const bool last = trailerEnd == pos;
                pos = trailerEnd + 2;
                if (last) {
                    *body = std::move(joined);
                    *consumed = pos;
                    return ChunkedStatus::Done;
                }
            }
        }

        // Waits until the chunk data and its closing CRLF have both arrived.
        if (m_buffer.size() < pos + size + 2)
            return ChunkedStatus::Incomplete;
        joined.append(m_buffer.constData() + pos, size);
        if (m_buffer.mid(pos + size, 2) != "\r\n")
            return ChunkedStatus::Bad;
        pos += size + 2;
    }
}

} // namespace torvane::testing
