#pragma once

// The signed-in workbench that the workbench benchmarks measure.

#include "support/fake_panel_api.h"
#include "support/fake_server_thread.h"
#include "support/signed_in_session.h"

#include <functional>
#include <memory>

namespace torvane::bench {

using testing::FakeChatApi;
using testing::FakePanelApi;
using testing::FakeServerThread;
using testing::FakeTenantServer;
using testing::showWorkbench;
// Signs `session` in as the fake server's admin with an issued token.
inline void signIn(AppState& session, const QString& url, const QString& token) {
    testing::signInAsAdmin(session, url, token);
}

// The fake server with its panel routes on a thread of its own, and a session signed in to it:
// what the panel benchmarks measure against.
class PanelServer {
public:
    PanelServer()
        : thread_([this](FakeTenantServer& on, FakeChatApi&) {
            api_ = std::make_unique<FakePanelApi>(on);
        }) {}
    // The routes go on the server's thread, before the server.
    ~PanelServer() {
        thread_.onServer([&](FakeTenantServer&, FakeChatApi&) { api_.reset(); });
    }
    PanelServer(const PanelServer&) = delete;
    PanelServer& operator=(const PanelServer&) = delete;

    // Starts the server and signs `session` in; false when the server did not start.
    bool start(AppState& session) {
        if (!thread_.startServer())
            return false;
        signIn(session, thread_.serverUrl(), thread_.token());
        return true;
    }
    QString url() const { return thread_.serverUrl(); }
    QString token() const { return thread_.token(); }
    // Runs `change` on the server's thread, on its panel routes (fills their lists).
    void change(const std::function<void(FakePanelApi&)>& change) {
        thread_.onServer([&](FakeTenantServer&, FakeChatApi&) { change(*api_); });
    }

private:
    std::unique_ptr<FakePanelApi> api_;
    FakeServerThread thread_;
};

} // namespace torvane::bench
