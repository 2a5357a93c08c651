#pragma once

#include "util/json.h"

#include <QByteArray>
#include <QString>

#include <optional>

namespace torvane {

// The published description of the downloadable document engine.
struct LoManifest {
    QString version;
    QString url;
    QString sha256;

    bool usable() const { return !url.isEmpty() && !sha256.isEmpty(); }
    static LoManifest fromJson(const Json& object);
    // The platform's member of a manifest body ("macos", say) when it is an object, else the top
    // level where `topLevelFallback` allows it; a body that is not a JSON object, or a manifest
    // that is not usable, gives none.
    static std::optional<LoManifest> fromBody(const QByteArray& body, const QString& platformKey,
                                              bool topLevelFallback);
};

} // namespace torvane
