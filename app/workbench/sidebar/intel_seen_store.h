#pragma once

#include <QString>

#include <optional>

namespace torvane {

// The newest intelligence time each user has seen, one small file per user name in the
// application-support directory ("intel_seen_<name>.txt"). Failures never raise: an unreadable
// file counts as none, a failed write is dropped.
class IntelSeenStore {
public:
    IntelSeenStore() = delete;

    // The stored text, trimmed; nothing when the file is missing, empty or unreadable.
    static std::optional<QString> get(const QString& username);
    static void set(const QString& username, const QString& value);
    // The file of a user name (the directory is asked for each time).
    static QString file(const QString& username);
    // The name's part of the file name: safe names stay as written; any other character, and a
    // leading ".", is percent-encoded, so no name leaves the directory or names another file.
    static QString fileNamePart(const QString& username);

    // A seen time is a short timestamp: a larger file is not ours to read.
    static constexpr qint64 kMaxFileBytes = 4096;
};

} // namespace torvane
