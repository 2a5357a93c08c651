/*
 * Registers the device routes on the fake tenant server and records everything they receive in
 * public lists that tests inspect. The channel route answers with a streamed response that stays
 * open; its stream is remembered only through a weak pointer, so pushEvent reaches the channels
 * whose responses still exist and skips the rest. Tool-stream and tool-result posts are appended
 * in arrival order, and chunksOf and resultOf search those lists. Each route added through route()
 * is removed again in the destructor, provided the server still exists.
 */
#include "support/fake_device_api.h"

#include "support/demo_ids.h"
#include "support/fake_tenant_server.h"

#include <QTimer>

namespace torvane::testing {

namespace {

// The one rejection used by all three routes when the token maps to no session or the server is
// gone.
FakeResponse unauthorized() {
    return FakeResponse::json(401, Json{{"error", "未登录或登录已过期"}});
}

// Milliseconds between a device's first channel connection and the demo's invoke request.
constexpr int kDemoRequestDelayMs = 6000;

} // namespace

FakeDeviceApi::FakeDeviceApi(FakeTenantServer& server)
    : server_(&server)
    , context_(std::make_unique<QObject>()) {
    route("GET", QStringLiteral("/api/device-events"),
          [this](const RecordedRequest& request) { return channel(request); });
    route("POST", QStringLiteral("/api/agent/client/tool-stream"),
          [this](const RecordedRequest& request) {
              // server_ is a QPointer: once the server is destroyed it reads null and the report
              // is refused.
              if (!server_ || !server_->sessionOf(request))
                  return unauthorized();
              // A missing or unparsable body becomes an empty object, so the three fields are
              // looked up in it instead of failing.
              const Json body = request.json().value_or(Json::object());
              toolStreams.append(
                  {textAt(body, "toolCallId"), textAt(body, "chunk"), textAt(body, "stream")});
              return FakeResponse::json(200, Json{{"ok", true}});
          });
    route("POST", QStringLiteral("/api/agent/client/tool-result"),
          [this](const RecordedRequest& request) {
              if (!server_ || !server_->sessionOf(request))
                  return unauthorized();
              toolResults.append(request);
              return FakeResponse::json(200, Json{{"ok", true}});
          });
}

FakeDeviceApi::~FakeDeviceApi() {
    // If the server was destroyed first the QPointer is null and there are no routes left to
    // remove.
    if (server_) {
        for (const auto& [method, path] : routes_)
            server_->removeRoute(method, path);
    }
}

void FakeDeviceApi::route(const QByteArray& method, const QString& path, FakeHandler handler) {
    server_->on(method, path, std::move(handler));
    routes_.emplace_back(method, path);
}

FakeResponse FakeDeviceApi::channel(const RecordedRequest& request) {
    Connection connection;
    connection.deviceId = request.queryValue(QStringLiteral("deviceId"));
    connection.platform = request.queryValue(QStringLiteral("platform"));
    // The channel's token comes from the query string rather than a header, so it uses the string
    // overload of sessionOf.
    connection.authorized = server_ && server_->sessionOf(request.queryValue("token"));
    // Recorded before the checks below, so refused and unauthorized attempts appear in connections
    // as well.
    connections.append(connection);
    if (!connection.authorized)
        return unauthorized();
    if (refuseStatus)
        return FakeResponse::json(*refuseStatus, Json{{"error", "暂不可用"}});
    // No initial bytes; HoldOpen keeps the response open so later pushEvent frames can still be
    // written to it.
    FakeResponse response = FakeResponse::streamed({}, FakeStream::End::HoldOpen);
    // Only a weak pointer is kept: ownership stays with the response, and a stream expires once
    // its connection lets it go.
    channels_.push_back(response.stream);
    if (demo_)
        scheduleDemoRequest(connection.deviceId);
    return response;
}

void FakeDeviceApi::pushEvent(const QByteArray& event, const QByteArray& data) {
    const QByteArray bytes = sseFrame(data, event);
    // Expired entries are pruned first, so repeated reconnects do not grow the list without bound.
    std::erase_if(channels_, [](const std::weak_ptr<FakeStream>& s) { return s.expired(); });
    for (const auto& weak : channels_) {
        if (auto stream = weak.lock())
            stream->push(bytes);
    }
}

int FakeDeviceApi::openChannels() const {
    int open = 0;
    for (const auto& weak : channels_) {
        // A stream can still be alive but already closed; only streams reporting isOpen are
        // counted.
        if (auto stream = weak.lock(); stream && stream->isOpen())
            ++open;
    }
    return open;
}

QStringList FakeDeviceApi::chunksOf(const QString& toolCallId) const {
    QStringList out;
    for (const ToolStream& piece : toolStreams) {
        if (piece.toolCallId == toolCallId)
            out << piece.stream + QLatin1Char(':') + piece.chunk;
    }
    return out;
}

std::optional<Json> FakeDeviceApi::resultOf(const QString& toolCallId) const {
    for (const RecordedRequest& request : toolResults) {
        const std::optional<Json> body = request.json();
        // The first matching post wins; later results with the same tool call id are never
        // returned.
        if (body && textAt(*body, "toolCallId") == toolCallId)
            return body;
    }
    return std::nullopt;
}

void FakeDeviceApi::loadDemoData() {
    demo_ = true;
}

void FakeDeviceApi::scheduleDemoRequest(const QString& deviceId) {
    // Once per device: a reconnect does not ask again.
    if (demoDevices_.contains(deviceId))
        return;
    demoDevices_ << deviceId;
    QTimer::singleShot(kDemoRequestDelayMs, context_.get(), [this] {
        pushInvoke(Json{{"toolCallId", "demo-disk-usage"},
                        {"action", "shell"},
                        {"command", "df -h ~ && du -sh ~/Downloads 2>/dev/null"},
                        {"display", "查看本机磁盘占用"},
                        {"rationale", "小星助手想了解你电脑的剩余空间，以便给出清理建议。"},
                        {"sessionId", demo::kSalesSession}});
    });
}

} // namespace torvane::testing
