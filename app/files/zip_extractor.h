#pragma once

#include "api/api_error.h"

#include <QString>

namespace torvane {

// An archive that could not be unpacked; the message says which entry and why.
class ZipExtractError : public ClientFailure {
public:
    using ClientFailure::ClientFailure;
};

// Unpacks a ZIP file into a folder, refusing what could reach outside it: absolute names, ".."
// components and symbolic links whose target leaves the folder (also through other links of the
// archive). Unix modes stored in the archive are kept (without set-id bits), links are
// recreated, empty files are created. Everything is unpacked into a staging folder next to the
// target, which replaces the target only when every entry succeeded; on failure the target is
// left as it was and nothing is written elsewhere.
class ZipExtractor {
public:
    struct Limits {
        qint64 maxEntries = 200000;
        qint64 maxTotalBytes = 8LL << 30; // the bytes written, not those the archive claims
    };

    // Raises ZipExtractError. An existing target folder is replaced as a whole.
    static void extract(const QString& zipPath, const QString& targetDir, Limits limits);
    static void extract(const QString& zipPath, const QString& targetDir) {
        extract(zipPath, targetDir, Limits{});
    }
};

} // namespace torvane
