#pragma once

#include "support/fake_response.h"
#include "util/json.h"

#include <QByteArray>
#include <QHash>
#include <QString>

namespace torvane::testing {

class FakeTenantServer;

// The hosted service's published files on a fake server: the document engine's manifest
// ("/torvane/public/lo/manifest.json") and any file under "/torvane/public/files/<name>".
// A file's reply can be replaced to script a fault: a short body, no length, a stall.
class FakePublishedFiles {
public:
    explicit FakePublishedFiles(FakeTenantServer& server);

    // The manifest body as it is sent (any JSON, or raw bytes), or a whole reply.
    void setManifest(const Json& body);
    void setManifestReply(FakeResponse response);
    // Serves `bytes` under `name`; returns its address.
    QString publish(const QString& name, const QByteArray& bytes);
    // Serves whatever `response` says under `name`; returns its address.
    QString publishReply(const QString& name, FakeResponse response);
    // Publishes `zip` as the engine package and a manifest naming it under `platformKey`
    // ("macos"; empty: at the top level), with the digest `digest` (default: the real one).
    QString publishEngine(const QByteArray& zip, const QString& platformKey,
                          const QByteArray& digest = {});

    QString url(const QString& name) const;
    static QByteArray sha256Hex(const QByteArray& bytes);
    static constexpr const char* kManifestRoute = "/public/lo/manifest.json";
    static constexpr const char* kFilesRoute = "/public/files/";

private:
    FakeTenantServer& server_;
    FakeResponse manifest_ = FakeResponse::json(404, Json{{"error", "not found"}});
    QHash<QString, FakeResponse> files_;
};

} // namespace torvane::testing
