#pragma once

#include "support/fake_request.h"
#include "support/fake_response.h"
#include "support/fake_router.h"
#include "support/fake_stream.h"

#include "util/json.h"

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>

#include <memory>
#include <optional>
#include <utility>
#include <vector>

namespace torvane::testing {

class FakeTenantServer;

// The device endpoints of the fake tenant server: the device event channel
// (GET /device-events, its token in the query) that carries the server's requests to run
// something on the user's computer, and the two reports of such a run (tool-stream and
// tool-result, with the bearer token). Without a valid token each answers 401.
class FakeDeviceApi {
public:
    explicit FakeDeviceApi(FakeTenantServer& server);
    ~FakeDeviceApi();
    FakeDeviceApi(const FakeDeviceApi&) = delete;
    FakeDeviceApi& operator=(const FakeDeviceApi&) = delete;

    // The demo: a few seconds after a device first connects, a digital employee asks it to
    // show the disk usage of the home folder.
    void loadDemoData();

    // Sends one frame to every open device channel.
    void pushEvent(const QByteArray& event, const QByteArray& data);
    void pushInvoke(const Json& request) { pushEvent("local_tool_invoke", dumpJson(request)); }
    int openChannels() const;

    struct Connection {
        QString deviceId;
        QString platform;
        bool authorized = false;
    };
    QList<Connection> connections; // every request of the channel, in order
    // When set, the channel is answered with this status (and a short body) instead.
    std::optional<int> refuseStatus;

    struct ToolStream {
        QString toolCallId;
        QString chunk;
        QString stream; // "stdout" or "stderr"
    };
    QList<ToolStream> toolStreams;      // in the order they arrived
    QList<RecordedRequest> toolResults; // the result posts as received (body key order kept)

    // The chunks of one tool call, "stdout:a" / "stderr:b", in arrival order.
    QStringList chunksOf(const QString& toolCallId) const;
    // The result body of one tool call, when it has come.
    std::optional<Json> resultOf(const QString& toolCallId) const;

private:
    void route(const QByteArray& method, const QString& path, FakeHandler handler);
    FakeResponse channel(const RecordedRequest& request);
    void scheduleDemoRequest(const QString& deviceId);

    QPointer<FakeTenantServer> server_;
    std::unique_ptr<QObject> context_; // timers of the demo end with this object
    std::vector<std::pair<QByteArray, QString>> routes_;
    std::vector<std::weak_ptr<FakeStream>> channels_;
    bool demo_ = false;
    QStringList demoDevices_;
};

} // namespace torvane::testing
