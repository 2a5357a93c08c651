/*
 * Builds the fake server's replies. The content factories all go through raw(), which fills in
 * status, body and headers, while noReply() and stalled() only set a fault flag on a default 200
 * response. withHeader, withDelay and cutAfter copy the response and change one field, so a shared
 * base response stays untouched and the calls can be chained. reasonPhrase supplies the text that
 * goes with a status code.
 */
#include "support/fake_response.h"

namespace torvane::testing {

FakeResponse FakeResponse::json(int status, const Json& body) {
    // dumpJson turns the value into body bytes here, so later changes to the caller's Json do not
    // reach the reply.
    return raw(status, dumpJson(body), {{"Content-Type", "application/json; charset=utf-8"}});
}

FakeResponse FakeResponse::text(int status, const QByteArray& body, const QByteArray& contentType) {
    return raw(status, body, {{"Content-Type", contentType}});
}

FakeResponse FakeResponse::raw(int status, const QByteArray& body, const FakeHeaders& headers) {
    FakeResponse response;
    response.status = status;
    response.body = body;
    response.headers = headers;
    return response;
}

FakeResponse FakeResponse::noReply() {
    FakeResponse response;
    response.closeWithoutReply = true;
    return response;
}

FakeResponse FakeResponse::stalled() {
    FakeResponse response;
    response.stall = true;
    return response;
}

FakeResponse FakeResponse::streamed(QList<FakeChunk> chunks, FakeStream::End end, int status,
                                    const QByteArray& contentType) {
    // The body stays empty because the bytes come from the stream; the response also gets a
    // no-cache header next to the content type.
    FakeResponse response =
        raw(status, {}, {{"Content-Type", contentType}, {"Cache-Control", "no-cache"}});
    // Each call makes a new stream from the chunks. The shared_ptr lets the test keep its handle
    // while the response itself is copied by value.
    response.stream = std::make_shared<FakeStream>(std::move(chunks), end);
    return response;
}

FakeResponse FakeResponse::withHeader(const QByteArray& name, const QByteArray& value) const {
    FakeResponse copy = *this;
    // Appends rather than replaces: naming a header already present leaves two fields, and
    // header() returns the earlier one.
    copy.headers.append({name, value});
    return copy;
}

FakeResponse FakeResponse::withDelay(int ms) const {
    FakeResponse copy = *this;
    copy.delayMs = ms;
    return copy;
}

FakeResponse FakeResponse::cutAfter(qsizetype bytes) const {
    FakeResponse copy = *this;
    copy.cutAfterBytes = bytes;
    return copy;
}

QByteArray FakeResponse::header(const QByteArray& name) const {
    // The first matching field wins, matching RecordedRequest::header.
    for (const auto& [key, value] : headers) {
        if (key.compare(name, Qt::CaseInsensitive) == 0)
            return value;
    }
    return {};
}

bool FakeResponse::hasHeader(const QByteArray& name) const {
    for (const auto& field : headers) {
        if (field.first.compare(name, Qt::CaseInsensitive) == 0)
            return true;
    }
    return false;
}

QByteArray reasonPhrase(int status) {
    switch (status) {
    case 100:
        return "Continue";
    case 200:
        return "OK";
    case 201:
        return "Created";
    case 202:
        return "Accepted";
    case 204:
        return "No Content";
    case 301:
        return "Moved Permanently";
    case 302:
        return "Found";
    case 303:
        return "See Other";
    case 304:
        return "Not Modified";
    case 307:
        return "Temporary Redirect";
    case 308:
        return "Permanent Redirect";
    case 400:
        return "Bad Request";
    case 401:
        return "Unauthorized";
    case 403:
        return "Forbidden";
    case 404:
        return "Not Found";
    case 405:
        return "Method Not Allowed";
    case 408:
        return "Request Timeout";
    case 409:
        return "Conflict";
    case 413:
        return "Payload Too Large";
    case 422:
        return "Unprocessable Entity";
    case 429:
        return "Too Many Requests";
    case 500:
        return "Internal Server Error";
    case 502:
        return "Bad Gateway";
    case 503:
        return "Service Unavailable";
    case 504:
        return "Gateway Timeout";
    default:
        // Any unlisted code, for example 418 or 599, gets this phrase, so the result is never
        // empty.
        return "Status";
    }
}

} // namespace torvane::testing
