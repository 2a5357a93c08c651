#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

namespace torvane::testing {

// One entry of a ZIP archive built by a test, with any name (absolute, "../x") and mode.
struct ZipEntry {
    enum class Kind { File, Folder, Link };
    QString name;
    QByteArray bytes; // a link's target
    Kind kind = Kind::File;
    uint mode = 0644;

    static ZipEntry file(const QString& name, const QByteArray& bytes, uint mode = 0644) {
        return {name, bytes, Kind::File, mode};
    }
    static ZipEntry folder(const QString& name) { return {name, {}, Kind::Folder, 0755}; }
    static ZipEntry link(const QString& name, const QByteArray& target) {
        return {name, target, Kind::Link, 0777};
    }
};

// A ZIP archive of stored (uncompressed) entries, made on Unix: modes and links as given.
QByteArray buildZip(const QList<ZipEntry>& entries);
// Writes buildZip(entries) to `path`; false when it cannot.
bool writeZip(const QString& path, const QList<ZipEntry>& entries);

} // namespace torvane::testing
