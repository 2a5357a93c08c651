/*
 * Builds a ZIP archive in memory from a list of entries. Each entry goes out as a stored local
 * header followed by its raw bytes, while a matching central-directory record is collected in a
 * second buffer; that buffer and the end record pointing at it are appended last. writeZip only
 * wraps buildZip and writes the result to a file.
 */
#include "support/test_zip.h"

#include <QFile>

#include <sys/stat.h>
#include <zlib.h>

namespace torvane::testing {

namespace {

// ZIP fields are little-endian: the low byte goes first, so 0x0201 becomes the bytes 01 02.
void put16(QByteArray& out, quint32 value) {
    out.append(static_cast<char>(value & 0xff));
    out.append(static_cast<char>((value >> 8) & 0xff));
}

// Two 16-bit halves, low half first, so 0x04034b50 is written as 50 4b 03 04.
void put32(QByteArray& out, quint32 value) {
    put16(out, value & 0xffff);
    put16(out, value >> 16);
}

// "Version made by": a high byte of 3 marks Unix, which tells readers that the upper 16 bits of
// the external attributes hold st_mode. The low byte 20 is version 2.0.
constexpr quint32 kMadeOnUnix = (3u << 8) | 20u;
// Day 1 in the low five bits and month 1 in the next four, with time 0, so every entry carries the
// same fixed stamp and equal input gives identical bytes.
constexpr quint32 kDosDate1980 = 0x21;

} // namespace

QByteArray buildZip(const QList<ZipEntry>& entries) {
    QByteArray out;
    QByteArray central;
    for (const ZipEntry& entry : entries) {
        // Readers recognise folders by a trailing slash. A folder named "a" or "a/" is written as
        // "a/" either way, while file and link names are kept exactly as given.
        const QByteArray name =
            entry.kind == ZipEntry::Kind::Folder && !entry.name.endsWith(QLatin1Char('/'))
                ? (entry.name + QLatin1Char('/')).toUtf8()
                : entry.name.toUtf8();
        // Sizes and offsets are written as 32 bits with no ZIP64 records, so entries and archives
        // must stay below 4 GiB.
        const auto size = static_cast<quint32>(entry.bytes.size());
        const auto crc = static_cast<quint32>(
            crc32(0, reinterpret_cast<const Bytef*>(entry.bytes.constData()), size));
        // These type bits are OR-ed with the permission bits into the external attributes below.
        quint32 type = S_IFREG;
        if (entry.kind == ZipEntry::Kind::Folder)
            type = S_IFDIR;
        else if (entry.kind == ZipEntry::Kind::Link)
            type = S_IFLNK;
        // This is where this entry's local header starts; the central record stores it so readers
        // can find the header.
        const quint32 offset = static_cast<quint32>(out.size());
        // General-purpose flag bit 11 declares that names are UTF-8.
        const quint32 utf8Flag = 1u << 11;

        // The local header holds the signature, version needed 2.0, flags, method 0 (stored),
        // time, date, CRC, and the compressed and plain sizes. The two sizes are equal because
        // nothing is compressed.
        put32(out, 0x04034b50);
        put16(out, 20);
        put16(out, utf8Flag);
        put16(out, 0); // stored
        put16(out, 0);
        put16(out, kDosDate1980);
        put32(out, crc);
        put32(out, size);
        put32(out, size);
        put16(out, static_cast<quint32>(name.size()));
        put16(out, 0);
        out.append(name);
        out.append(entry.bytes);

        // The central record repeats the local fields and adds version made by, comment length,
        // disk number, internal attributes, external attributes and the local header offset.
        put32(central, 0x02014b50);
        put16(central, kMadeOnUnix);
        put16(central, 20);
        put16(central, utf8Flag);
        put16(central, 0);
        put16(central, 0);
        put16(central, kDosDate1980);
        put32(central, crc);
        put32(central, size);
        put32(central, size);
        put16(central, static_cast<quint32>(name.size()));
        put16(central, 0);
        put16(central, 0);
        put16(central, 0);
        put16(central, 0);
        // For example, a file of mode 0644 gives (0100000 | 0644) << 16 = 0x81A40000. The mask
        // keeps only the permission and special bits, so the type always comes from kind.
        put32(central, (type | (entry.mode & 07777)) << 16);
        put32(central, offset);
        central.append(name);
    }
    // The end record holds disk numbers 0, the entry count twice (16-bit fields), the directory's
    // size and offset, and an empty comment.
    const quint32 centralOffset = static_cast<quint32>(out.size());
    out.append(central);
    put32(out, 0x06054b50);
    put16(out, 0);
    put16(out, 0);
    put16(out, static_cast<quint32>(entries.size()));
    put16(out, static_cast<quint32>(entries.size()));
    put32(out, static_cast<quint32>(central.size()));
    put32(out, centralOffset);
    put16(out, 0);
    return out;
}

// Truncate replaces any existing file. The result is false if the file cannot be opened or fewer
// bytes are written than built.
bool writeZip(const QString& path, const QList<ZipEntry>& entries) {
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    const QByteArray bytes = buildZip(entries);
    return file.write(bytes) == bytes.size();
}

} // namespace torvane::testing
