#pragma once

#include "session/app_state.h"
#include "support/client_environment.h"
#include "support/fake_chat_api.h"
#include "support/fake_device_api.h"
#include "support/fake_tenant_server.h"
#include "workbench/model/workbench_screen_state.h"

#include <QStringList>

#include <algorithm>

#include <memory>

namespace torvane::testing {

// A signed-in session against the fake tenant server with the chat demo data: the session
// object holds a client for the server with the token of "admin" (user id 1) of "star-mfg".
// Waits of the client are scaled by `timeScale`. History pages are served from the chat API's
// history the way the server pages it: at most pageSize messages before the cursor, the
// newest first.
class WorkbenchSession {
public:
    explicit WorkbenchSession(double timeScale = 0.1);
    ~WorkbenchSession();
    WorkbenchSession(const WorkbenchSession&) = delete;
    WorkbenchSession& operator=(const WorkbenchSession&) = delete;

    // A started workbench state whose first list load has ended; its message bars go to
    // `messages`. Null when the load did not end in time.
    std::unique_ptr<WorkbenchScreenState> startState();

    // Stops the state's periodic refresh, for tests that count the list loads that other things
    // start: at these time scales it ticks every second or so, often enough to land inside a
    // test on a busy machine. False when the state never started one.
    static bool stopPeriodicRefresh(WorkbenchScreenState& state);

    // The employee, chat or group of the loaded lists with that id.
    static DigitalEmployee de(const WorkbenchScreenState& state, qint64 id);
    static Group group(const WorkbenchScreenState& state, qint64 id);

    // The texts of the state's rows, oldest first: a message's text, an approval as
    // "approval:<title>", a report as "report:<text>".
    static QStringList rowTexts(const WorkbenchScreenState& state);

    // The requests to a path with this method so far.
    int requestCount(const QByteArray& method, const QString& path) const;

private:
    FakeResponse historyPage(const QString& kind, const QString& prefix,
                             const RecordedRequest& request);

public:
    std::unique_ptr<ClientEnvironment> env;
    FakeTenantServer server;
    std::unique_ptr<FakeChatApi> chat;
    std::unique_ptr<FakeDeviceApi> device;
    std::unique_ptr<AppState> app;
    QString token;
    QStringList messages; // message bars of the states made by startState()
};

// The list as one JSON array.
inline Json jsonArray(const QList<Json>& values) {
    Json out = Json::array();
    for (const Json& value : values)
        out.push_back(value);
    return out;
}

// A scroll position the model can drive: content of `extent` above a 500 px viewport.
class FakeScroll : public ScrollController {
public:
    bool hasPosition() const override { return true; }
    double offset() const override { return position; }
    double maxExtent() const override { return extent; }
    void jumpTo(double to) override {
        position = std::clamp(to, 0.0, extent);
        jumps.append(to);
    }

    double position = 0;
    double extent = 0;
    QList<double> jumps;
};

} // namespace torvane::testing
