/*
 * Maps a user name to one small text file in the application-support directory and reads or writes
 * a single short value there. fileNamePart turns the name into a file-name fragment: letters,
 * digits, "-", "_", "@" and a "." that is not the first character stay as written, and everything
 * else becomes percent-encoded UTF-8. An over-long fragment is cut and ended with "~" and a
 * SHA-256 hex digest of the whole name. get and set both find their path through file, so they
 * agree on it. get yields nothing for a missing, oversized, unopenable or blank file, and set
 * writes through QSaveFile and only logs a failure.
 */
#include "workbench/sidebar/intel_seen_store.h"

#include "platform/native_services.h"
#include "util/log_categories.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

namespace torvane {

namespace {

// File names stay well under the usual 255-byte limit.
constexpr qsizetype kMaxNameBytes = 180;

// `at` is the position in the user name, so ".a" becomes "%2Ea" while "a.b" stays "a.b". "%"
// itself is never kept, so every "%" in the result starts an escape.
bool keptAsWritten(QChar c, qsizetype at) {
    if (c == QLatin1Char('.'))
        return at > 0;
    return c.isLetterOrNumber() || c == QLatin1Char('-') || c == QLatin1Char('_') ||
           c == QLatin1Char('@');
}

// Every UTF-8 byte as "%XX" (unreserved characters such as "." included).
QString percentEncoded(const QString& text) {
    QString out;
    // Each byte becomes "%" plus two hex digits, zero-padded and upper-cased. A space (0x20) gives
    // "%20", and "é" (UTF-8 C3 A9) gives "%C3%A9".
    for (const char byte : text.toUtf8())
        out += QStringLiteral("%%1").arg(uint(uchar(byte)), 2, 16, QLatin1Char('0')).toUpper();
    return out;
}

} // namespace

QString IntelSeenStore::fileNamePart(const QString& username) {
    QString out;
    out.reserve(username.size());
    for (qsizetype i = 0; i < username.size(); ++i) {
        const QChar c = username.at(i);
        // A surrogate pair is one character: encoded whole, as its UTF-8 bytes.
        if (c.isHighSurrogate() && i + 1 < username.size() && username.at(i + 1).isLowSurrogate()) {
            const QString pair = username.mid(i, 2);
            // The pair's code point decides: a letter or digit outside the basic plane is kept as
            // two QChars, and anything else, such as an emoji, is encoded.
            if (QChar::isLetterOrNumber(pair.toUcs4().value(0)))
                out += pair;
            else
                out += percentEncoded(pair);
            // Skips the low surrogate already consumed with the pair.
            ++i;
            continue;
        }
        if (keptAsWritten(c, i))
            out += c;
        else
            out += percentEncoded(QString(c));
    }
    // A very long name keeps its start and is told apart from others by a digest of the whole.
    if (out.toUtf8().size() > kMaxNameBytes) {
        // The digest covers the original name, not the encoded text, so two names whose encoded
        // heads agree still end differently.
        const QByteArray digest =
            QCryptographicHash::hash(username.toUtf8(), QCryptographicHash::Sha256).toHex();
        QString head = out;
        // The head must leave room for "~" and the 64 hex digits: 180 - 64 - 1 = 115 UTF-8 bytes
        // at most.
        while (head.toUtf8().size() > kMaxNameBytes - digest.size() - 1)
            head.chop(1);
        // Chopping by QChar can strand a high surrogate whose partner was cut off, and it is
        // dropped so the head stays whole characters.
        if (!head.isEmpty() && head.back().isHighSurrogate())
            head.chop(1);
        out = head + QLatin1Char('~') + QString::fromLatin1(digest);
    }
    return out;
}

QString IntelSeenStore::file(const QString& username) {
    const QString dir = NativeServices::directories().applicationSupport();
    return QDir(dir).filePath(QStringLiteral("intel_seen_") + fileNamePart(username) +
                              QStringLiteral(".txt"));
}

std::optional<QString> IntelSeenStore::get(const QString& username) {
    QFile in(file(username));
    // The size is checked before opening, so a file larger than kMaxFileBytes counts as no value
    // at all.
    if (!in.exists() || in.size() > kMaxFileBytes || !in.open(QIODevice::ReadOnly))
        return std::nullopt;
    // The read is capped at the same limit as well. Trimming drops surrounding whitespace such as
    // a trailing newline, and text that is only whitespace counts as absent.
    const QString text = QString::fromUtf8(in.read(kMaxFileBytes)).trimmed();
    if (text.isEmpty())
        return std::nullopt;
    return text;
}

void IntelSeenStore::set(const QString& username, const QString& value) {
    const QString path = file(username);
    // Creates the application-support directory when it is missing, so that the save file can be
    // opened on first use.
    QDir().mkpath(QFileInfo(path).absolutePath());
    QSaveFile out(path);
    // QSaveFile writes to a temporary file and replaces the target only on commit, so a failed
    // write leaves any earlier value in place.
    if (!out.open(QIODevice::WriteOnly) || out.write(value.toUtf8()) < 0 || !out.commit())
        qCDebug(lcWorkbench) << "writing the intelligence seen file failed; the marker clears "
                                "anyway";
}

} // namespace torvane
