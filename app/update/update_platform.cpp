/*
 * Keeps one process-wide UpdatePlatform, set through setCurrent. When none is registered,
 * current() creates the refusing fallback on first use, so it always returns a usable object.
 */
#include "update/update_platform.h"

#include <QCoreApplication>

namespace torvane {

namespace {
std::unique_ptr<UpdatePlatform>& registered() {
    static std::unique_ptr<UpdatePlatform> platform;
    return platform;
}
} // namespace

UpdatePlatform& UpdatePlatform::current() {
    std::unique_ptr<UpdatePlatform>& platform = registered();
    // After setCurrent(nullptr), the next call creates a fresh fallback.
    if (!platform)
        platform = std::make_unique<UnverifiableUpdatePlatform>();
    return *platform;
}

void UpdatePlatform::setCurrent(std::unique_ptr<UpdatePlatform> platform) {
    registered() = std::move(platform);
}

// Refuses regardless of the paths, with the same text unverifiable() reports.
std::optional<QString> UnverifiableUpdatePlatform::verify(const QString&, const QString&) {
    return unverifiable();
}

std::optional<QString> UnverifiableUpdatePlatform::unverifiable() const {
    return QStringLiteral("此系统无法校验更新包的签名，请从下载页面手动更新");
}

void UnverifiableUpdatePlatform::clearQuarantine(const QString&) {}

bool UnverifiableUpdatePlatform::relaunch(const QString&) {
    return false;
}

void UnverifiableUpdatePlatform::endProcess() {
    // Ends the event loop with status 0.
    QCoreApplication::exit(0);
}

} // namespace torvane
