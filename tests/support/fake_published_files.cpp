/*
 * Serves a scripted engine manifest and named files from the fake tenant server. The constructor
 * installs two GET routes whose handlers read manifest_ and files_ when each request arrives, so
 * setManifest or publish calls made later change the next reply.
 */
#include "support/fake_published_files.h"

#include "support/fake_tenant_server.h"

#include <QCryptographicHash>

namespace torvane::testing {

FakePublishedFiles::FakePublishedFiles(FakeTenantServer& server)
    : server_(server) {
    server_.on("GET", QString::fromLatin1(kManifestRoute),
               [this](const RecordedRequest&) { return manifest_; });
    server_.onPrefix("GET", QString::fromLatin1(kFilesRoute), [this](const RecordedRequest& r) {
        // Takes the name as the rest of the route path after the prefix, so
        // "/public/files/a/b.zip" yields "a/b.zip".
        const QString name = r.routePath.mid(QString::fromLatin1(kFilesRoute).size());
        const auto it = files_.constFind(name);
        if (it == files_.constEnd())
            return FakeResponse::json(404, Json{{"error", "not found"}});
        return *it;
    });
}

void FakePublishedFiles::setManifest(const Json& body) {
    manifest_ = FakeResponse::json(200, body);
}

void FakePublishedFiles::setManifestReply(FakeResponse response) {
    manifest_ = std::move(response);
}

QString FakePublishedFiles::publish(const QString& name, const QByteArray& bytes) {
    return publishReply(
        name, FakeResponse::raw(200, bytes, {{"Content-Type", "application/octet-stream"}}));
}

QString FakePublishedFiles::publishReply(const QString& name, FakeResponse response) {
    files_.emplace(name, std::move(response));
    return url(name);
}

QString FakePublishedFiles::publishEngine(const QByteArray& zip, const QString& platformKey,
                                          const QByteArray& digest) {
    const QString address = publish(QStringLiteral("libreoffice-7.6.zip"), zip);
    Json entry = {{"version", "7.6.4"},
                  {"url", utf8(address)},
                  {"sha256", (digest.isEmpty() ? sha256Hex(zip) : digest).toStdString()},
                  {"size", zip.size()}};
    // With platformKey "macos" the manifest becomes
    // {"platform":"multi","macos":{entry},"updated":...}.
    if (platformKey.isEmpty())
        setManifest(entry);
    else
        setManifest(
            Json{{"platform", "multi"}, {utf8(platformKey), entry}, {"updated", "2026-12-01"}});
    return address;
}

QString FakePublishedFiles::url(const QString& name) const {
    // Adds "/torvane" in front of the route path, which the routes are registered without.
    return server_.baseUrl() + QStringLiteral("/torvane") + QString::fromLatin1(kFilesRoute) + name;
}

QByteArray FakePublishedFiles::sha256Hex(const QByteArray& bytes) {
    return QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex();
}

} // namespace torvane::testing
