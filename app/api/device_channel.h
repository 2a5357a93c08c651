#pragma once

#include "api/local_tool.h"
#include "api/sse.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QTimer>

#include <chrono>
#include <functional>
#include <memory>

namespace torvane {

class ApiClient;
class SseStream;

// The device event channel of one client: GET /device-events, kept open while the client has
// a token, and opened again kReconnect after any failure, refusal or end (no back-off, no limit)
// until disconnect(). At most one subscription and one reconnect timer exist at a time.
//
// The channel never reports an error and never ends the session (a 401 only reconnects). Its
// token travels in the query, as the server expects; the query never goes into a log line.
// Owned by its ApiClient, which it never keeps alive on its own: the open subscription does,
// until disconnect().
class DeviceChannel : public QObject {
    Q_OBJECT
public:
    using Handler = std::function<void(const LocalToolInvoke&)>;
    enum class State { Closed, Connecting, Connected, Waiting };

    explicit DeviceChannel(ApiClient& client);
    ~DeviceChannel() override;

    // Opens the channel (replacing any subscription); without a token, nothing.
    void connectChannel();
    // Stops the reconnect timer and the subscription, including an attempt still waiting for
    // its reply: it opens nothing and schedules nothing.
    void disconnect();

    State state() const { return state_; }
    // "mac-<microseconds>-<random>", made at the first connection and kept by this client.
    const QString& deviceId() const { return deviceId_; }

    // The receiver of "local_tool_invoke" requests. Installing replaces the previous one;
    // clearing acts only when `owner` is the one installed.
    void setHandler(QObject* owner, Handler handler);
    void clearHandler(QObject* owner);

    static constexpr std::chrono::milliseconds kReconnect{5000}; // scaled with Timing

signals:
    // The server accepted the channel (each time it is opened again too): it answers.
    void opened();

private:
    void scheduleReconnect();
    void onEvent(const SSEEvent& event);
    void dropSubscription();

    ApiClient& client_;
    QString deviceId_;
    State state_ = State::Closed;
    QTimer reconnect_;
    SseStream* subscription_ = nullptr; // owned; deleted from the event loop
    QPointer<QObject> handlerOwner_;
    Handler handler_;
};

} // namespace torvane
