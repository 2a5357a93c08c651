/*
 * Turns a fetched manifest body into a LoManifest. fromBody parses the JSON and picks the
 * platform's member object, or the top level where that is allowed, and fromJson reads version,
 * url and sha256, each trimmed.
 */
#include "preview/lo_manifest.h"

namespace torvane {

LoManifest LoManifest::fromJson(const Json& object) {
    LoManifest manifest;
    manifest.version = textAt(object, "version").trimmed();
    manifest.url = textAt(object, "url").trimmed();
    manifest.sha256 = textAt(object, "sha256").trimmed();
    return manifest;
}

std::optional<LoManifest> LoManifest::fromBody(const QByteArray& body, const QString& platformKey,
                                               bool topLevelFallback) {
    const std::optional<Json> parsed = parseJson(body);
    if (!parsed || !parsed->is_object())
        return std::nullopt;
    const std::string key = utf8(platformKey);
    const auto member = parsed->find(key);
    LoManifest manifest;
    // A platform member that is not an object counts as missing; with no fallback, the empty
    // manifest fails usable().
    if (member != parsed->end() && member->is_object())
        manifest = fromJson(*member);
    else if (topLevelFallback)
        manifest = fromJson(*parsed);
    if (!manifest.usable())
        return std::nullopt;
    return manifest;
}

} // namespace torvane
