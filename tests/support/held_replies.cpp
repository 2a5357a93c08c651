/*
 * Registers routes on the fake server whose handlers first compute the normal answer. For picked
 * requests, a handler returns only that answer's status and content type on a held-open stream and
 * queues the body. `releaseAll` pushes each queued body and finishes its stream. The destructor
 * removes the routes unless the server is already gone.
 */
#include "support/held_replies.h"

#include <utility>

namespace torvane::testing {

HeldReplies::~HeldReplies() {
    if (!server_)
        return;
    for (const auto& [method, path] : routes_)
        server_->removeRoute(method, path);
}

void HeldReplies::hold(const QByteArray& method, const QString& path, const FakeHandler& answer,
                       const Pick& pick) {
    routes_.append({method, path});
    server_->on(method, path, [this, answer, pick](const RecordedRequest& request) {
        FakeResponse response = answer(request);
        // Requests that are not picked get the computed answer directly.
        if (pick && !pick(request))
            return response;
        const QByteArray type = response.hasHeader("Content-Type") ? response.header("Content-Type")
                                                                   : QByteArray("application/json");
        FakeResponse held =
            FakeResponse::streamed({}, FakeStream::End::HoldOpen, response.status, type);
        waiting_.append({held.stream, response.body});
        return held;
    });
}

void HeldReplies::releaseAll() {
    // The queue is swapped out before any stream is pushed, so it is empty while releasing.
    const QList<Waiting> waiting = std::exchange(waiting_, {});
    for (const Waiting& w : waiting) {
        w.stream->push(w.body);
        w.stream->finish();
    }
}

} // namespace torvane::testing
