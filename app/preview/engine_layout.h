#pragma once

#include <QString>
#include <QStringList>

namespace torvane {

// Where the document engine lives on this platform: a value, so that tests run the engine's
// logic with either platform's paths in a temporary folder.
struct DocumentEngineLayout {
    // The installed engine's executable, relative to the engine root.
    QString installedExecutable;
    // LibreOffice installations of the system, tried in order after the installed engine.
    QStringList systemCandidates;
    // Also look for "soffice" on PATH (after the candidates).
    bool searchPath = false;
    // The published manifest's member for this platform, and whether a manifest without it is
    // read from its top level (only where the top level means this platform).
    QString manifestKey;
    bool topLevelFallback = false;

    // macOS: inside the application bundle, then /Applications; the manifest's "macos" member.
    static DocumentEngineLayout macos(const QString& applicationDir);
    // Linux: the system's LibreOffice; a "linux" member only, so that no macOS engine is taken.
    static DocumentEngineLayout linux();
    static DocumentEngineLayout forThisPlatform();

    // The layout in use; tests set another one (a default-constructed one restores it).
    static const DocumentEngineLayout& current();
    static void setCurrent(const DocumentEngineLayout& layout);
};

} // namespace torvane
