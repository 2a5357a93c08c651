/*
 * Describes where the document engine's executable and manifest entry are found on each platform,
 * and keeps one process-wide current layout. current() builds it from the platform's layout on its
 * first call. setCurrent replaces it, but a layout with an empty installedExecutable clears it
 * instead, so the next current() rebuilds the platform default.
 */
#include "preview/engine_layout.h"

#include <QCoreApplication>
#include <QDir>

#include <optional>

namespace torvane {

namespace {
std::optional<DocumentEngineLayout>& overridden() {
    static std::optional<DocumentEngineLayout> layout;
    return layout;
}
} // namespace

DocumentEngineLayout DocumentEngineLayout::macos(const QString& applicationDir) {
    DocumentEngineLayout layout;
    layout.installedExecutable = QStringLiteral("Contents/MacOS/soffice");
    // The executable lies in <bundle>/Contents/MacOS: two levels above it is Contents.
    layout.systemCandidates = {
        QDir::cleanPath(applicationDir +
                        QStringLiteral("/../Frameworks/libreoffice/Contents/MacOS/soffice")),
        QStringLiteral("/Applications/LibreOffice.app/Contents/MacOS/soffice")};
    layout.manifestKey = QStringLiteral("macos");
    layout.topLevelFallback = true;
    return layout;
}

DocumentEngineLayout DocumentEngineLayout::linux() {
    DocumentEngineLayout layout;
    layout.installedExecutable = QStringLiteral("program/soffice");
    layout.systemCandidates = {QStringLiteral("/usr/lib/libreoffice/program/soffice")};
    layout.searchPath = true;
    layout.manifestKey = QStringLiteral("linux");
    return layout;
}

DocumentEngineLayout DocumentEngineLayout::forThisPlatform() {
#ifdef Q_OS_MACOS
    // The bundle candidate is resolved from the running executable's folder, so it follows the
    // bundle wherever it is installed.
    return macos(QCoreApplication::applicationDirPath());
#else
    return linux();
#endif
}

const DocumentEngineLayout& DocumentEngineLayout::current() {
    if (!overridden())
        overridden() = forThisPlatform();
    return *overridden();
}

void DocumentEngineLayout::setCurrent(const DocumentEngineLayout& layout) {
    // An empty installedExecutable marks a default-constructed layout. Resetting invalidates any
    // reference previously returned by current(), so callers should fetch it again.
    if (layout.installedExecutable.isEmpty())
        overridden().reset();
    else
        overridden() = layout;
}

} // namespace torvane
