/*
 * Returns the version and build number fixed at compile time by the build configuration's macros.
 */
#include "platform/version_info.h"

#include "torvane_build_config.h"

namespace torvane {

QString BuildVersionInfo::version() const {
    return QStringLiteral(TORVANE_APP_VERSION);
}

QString BuildVersionInfo::buildNumber() const {
    return QStringLiteral(TORVANE_APP_BUILD_NUMBER);
}

} // namespace torvane
