#pragma once

#include "support/fake_response.h"
#include "util/json.h"

namespace torvane::testing {

class FakeTenantServer;

// The hosted service's published version file ("/torvane/public/app_version.json") on a fake
// server. Answers 404 until a version is published.
class FakeUpdateApi {
public:
    explicit FakeUpdateApi(FakeTenantServer& server);

    // Publishes `version` with these notes and macOS package address (empty: left out).
    void publishVersion(const QString& version, const QString& notes = {},
                        const QString& packageUrl = {});
    void setVersionFile(const Json& body);
    void setVersionReply(FakeResponse response);

    static constexpr const char* kVersionRoute = "/public/app_version.json";

private:
    FakeResponse reply_ = FakeResponse::json(404, Json{{"error", "not found"}});
};

} // namespace torvane::testing
