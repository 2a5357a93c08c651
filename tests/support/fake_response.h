#pragma once

#include "support/fake_request.h"
#include "support/fake_stream.h"

#include "util/json.h"

#include <QByteArray>
#include <QList>

#include <memory>
#include <optional>

namespace torvane::testing {

// What the fake server answers to one request, including the faults a test can ask for.
//
// The head carries `headers` in the given order; the server adds "Content-Length" (unless the
// response sets it itself or is streamed) and "Connection" (unless set), so `body` goes out
// byte for byte, malformed UTF-8 included.
struct FakeResponse {
    int status = 200;
    FakeHeaders headers;
    QByteArray body;

    // Wait this long before sending anything; unset means the server's default delay.
    std::optional<int> delayMs;
    // Read the whole request, then close the connection with nothing sent.
    bool closeWithoutReply = false;
    // Read the whole request, then send nothing at all: the connection stays open and silent
    // until the client leaves (a server that accepted and stalled).
    bool stall = false;
    // Announce the full Content-Length, send only this many body bytes, then close.
    std::optional<qsizetype> cutAfterBytes;
    // When set, the body is this stream instead of `body` (see FakeStream).
    std::shared_ptr<FakeStream> stream;

    static FakeResponse json(int status, const Json& body);
    static FakeResponse text(int status, const QByteArray& body,
                             const QByteArray& contentType = "text/plain; charset=utf-8");
    static FakeResponse raw(int status, const QByteArray& body, const FakeHeaders& headers = {});
    static FakeResponse noReply();
    static FakeResponse stalled();
    // A streamed reply (server-sent events by default); `response.stream` is the test's handle.
    static FakeResponse streamed(QList<FakeChunk> chunks,
                                 FakeStream::End end = FakeStream::End::Finish, int status = 200,
                                 const QByteArray& contentType = "text/event-stream");

    [[nodiscard]] FakeResponse withHeader(const QByteArray& name, const QByteArray& value) const;
    [[nodiscard]] FakeResponse withDelay(int ms) const;
    [[nodiscard]] FakeResponse cutAfter(qsizetype bytes) const;

    // First value of a header this response sets (case-insensitive); empty when absent.
    QByteArray header(const QByteArray& name) const;
    bool hasHeader(const QByteArray& name) const;
};

// "OK", "Not Found", ...; a neutral phrase for statuses without a registered one.
QByteArray reasonPhrase(int status);

} // namespace torvane::testing
