/*
 * Keeps one server-sent-event subscription to the device events endpoint open for the client and
 * passes each "local_tool_invoke" event to the installed handler. connectChannel builds the
 * request with the device id and token in the query, creates a new SseStream and connects its
 * signals. Each signal lambda first checks that its stream is still subscription_, so a stream
 * that was dropped earlier cannot change the state or schedule anything. A failure or an end goes
 * through scheduleReconnect, which drops the subscription and starts the single-shot timer that
 * calls connectChannel again. disconnect stops both the timer and the subscription and leaves the
 * state Closed.
 */
#include "api/device_channel.h"

#include "api/api_client.h"
#include "api/sse_stream.h"
#include "api/url_path.h"
#include "platform/timing.h"
#include "util/log_categories.h"

#include <QRandomGenerator>

#include <chrono>

namespace torvane {

namespace {

// Combines the wall clock in microseconds with a six-digit random number from [100000, 1000000).
// For example, micros 42 and random 123456 give "mac-42-123456". Two ids made in the same
// microsecond differ unless the random numbers also match.
QString makeDeviceId() {
    const auto micros = std::chrono::duration_cast<std::chrono::microseconds>(
                            std::chrono::system_clock::now().time_since_epoch())
                            .count();
    const int random = QRandomGenerator::global()->bounded(100000, 1000000);
    return QStringLiteral("mac-%1-%2").arg(micros).arg(random);
}

} // namespace

DeviceChannel::DeviceChannel(ApiClient& client)
    : client_(client) {
    reconnect_.setSingleShot(true);
    reconnect_.setObjectName(QStringLiteral("deviceReconnect"));
    connect(&reconnect_, &QTimer::timeout, this, &DeviceChannel::connectChannel);
}

DeviceChannel::~DeviceChannel() {
    disconnect();
}

// Without a token this returns before anything changes, including the reconnect timer.
void DeviceChannel::connectChannel() {
    if (!client_.token())
        return;
    reconnect_.stop();
    // The id is made only once, and every later connection of this channel reuses it.
    if (deviceId_.isEmpty())
        deviceId_ = makeDeviceId();
    // The old stream is cancelled before the new one is stored, so any signal it still emits fails
    // the stream != subscription_ check.
    dropSubscription();

    HttpRequest req;
    req.url =
        QUrl(client_.base() + QStringLiteral("/device-events?deviceId=") + queryValue(deviceId_) +
             QStringLiteral("&platform=mac&token=") + queryValue(*client_.token()));
    req.headers = {{"Accept", "text/event-stream"}};
    auto* stream =
        new SseStream(client_.shared_from_this(), std::move(req), SseStream::Kind::Events);
    subscription_ = stream;
    state_ = State::Connecting;
    // Each lambda captures the stream it was made for. Comparing that stream with subscription_
    // ignores signals from a stream that was replaced but not yet deleted.
    connect(stream, &SseStream::opened, this, [this, stream] {
        if (stream != subscription_)
            return;
        state_ = State::Connected;
        emit opened();
    });
    connect(stream, &SseStream::event, this, [this, stream](const SSEEvent& event) {
        if (stream != subscription_)
            return;
        // An event also sets Connected, just as opened does.
        state_ = State::Connected;
        onEvent(event);
    });
    // Any failure (network, a refused status, a silent server) and the end alike: again later.
    connect(stream, &SseStream::failed, this, [this, stream](const QString& message) {
        if (stream != subscription_)
            return;
        // Only a non-empty token is replaced, so the logged message never shows the token that was
        // sent in the query.
        QString shown = message;
        if (client_.token() && !client_.token()->isEmpty())
            shown.replace(*client_.token(), QStringLiteral("…")); // the query may be quoted
        qCDebug(lcApi) << "the device channel failed; reconnecting:" << shown;
        scheduleReconnect();
    });
    connect(stream, &SseStream::ended, this, [this, stream] {
        if (stream == subscription_)
            scheduleReconnect();
    });
    stream->start();
}

// Other event names, non-object data and events that arrive while no handler is installed are
// ignored. An owner that has been destroyed also counts as no handler, because handlerOwner_ is a
// QPointer.
void DeviceChannel::onEvent(const SSEEvent& event) {
    if (event.event != QLatin1String("local_tool_invoke") || !event.data.is_object())
        return;
    if (!handler_ || !handlerOwner_)
        return;
    // A copy: the handler may replace itself (a new workbench) while it runs.
    const Handler handler = handler_;
    handler(LocalToolInvoke::fromJson(event.data));
}

// The delay is the same scaled kReconnect on every call, and calling again restarts the timer.
void DeviceChannel::scheduleReconnect() {
    dropSubscription();
    state_ = State::Waiting;
    reconnect_.setInterval(Timing::scaledMs(kReconnect));
    reconnect_.start();
}

void DeviceChannel::disconnect() {
    reconnect_.stop();
    dropSubscription();
    state_ = State::Closed;
}

// Does nothing when there is no subscription, so repeated calls are harmless.
void DeviceChannel::dropSubscription() {
    if (!subscription_)
        return;
    // Possibly from inside the stream's own signal: cancel now, delete from the event loop.
    SseStream* stream = subscription_;
    subscription_ = nullptr;
    stream->cancel();
    stream->deleteLater();
}

void DeviceChannel::setHandler(QObject* owner, Handler handler) {
    handlerOwner_ = owner;
    handler_ = std::move(handler);
}

// A caller that was already replaced by another owner's setHandler leaves the newer handler in
// place.
void DeviceChannel::clearHandler(QObject* owner) {
    if (handlerOwner_ != owner)
        return;
    handlerOwner_ = nullptr;
    handler_ = {};
}

} // namespace torvane
