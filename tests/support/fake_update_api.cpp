/*
 * Serves one version-file route on a fake server; each publish or set call replaces the stored
 * response that the route returns from then on.
 */
#include "support/fake_update_api.h"

#include "support/fake_tenant_server.h"

namespace torvane::testing {

FakeUpdateApi::FakeUpdateApi(FakeTenantServer& server) {
    // The handler captures this and returns reply_ when a request arrives, so later changes apply
    // without registering again; this object must stay alive while the server can still route to
    // it.
    server.on("GET", QString::fromLatin1(kVersionRoute),
              [this](const RecordedRequest&) { return reply_; });
}

void FakeUpdateApi::publishVersion(const QString& version, const QString& notes,
                                   const QString& packageUrl) {
    Json body = {{"version", utf8(version)}};
    if (!notes.isEmpty())
        body["notes"] = utf8(notes);
    if (!packageUrl.isEmpty())
        body["mac"] = Json{{"url", utf8(packageUrl)}};
    // The Windows entry is always present with a fixed address, whatever packageUrl holds.
    body["windows"] = Json{{"url", "https://downloads.invalid/torvane-setup.exe"}};
    setVersionFile(body);
}

void FakeUpdateApi::setVersionFile(const Json& body) {
    reply_ = FakeResponse::json(200, body);
}

void FakeUpdateApi::setVersionReply(FakeResponse response) {
    reply_ = std::move(response);
}

} // namespace torvane::testing
