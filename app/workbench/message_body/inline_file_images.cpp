#include "workbench/message_body/inline_file_images.h"

#include <QRegularExpression>
#include <QStringView>

// The patterns come from a JavaScript-style dialect: "\s" there covers the Unicode spaces too,
// so the class is written out. Every scan is linear in the length of the text: replies are
// rendered again while they stream in, and a text with many unclosed "<file" openings must not
// make the regular-expression engine rescan the rest from every one of them.

namespace torvane {

namespace {

#define TORVANE_SPACE_CLASS                                                                        \
    "\\t\\n\\x0B\\f\\r \\x{00A0}\\x{1680}\\x{2000}-\\x{200A}\\x{2028}\\x{2029}\\x{202F}"           \
    "\\x{205F}\\x{3000}\\x{FEFF}"

const QString kImageBlock =
    QStringLiteral("<file[" TORVANE_SPACE_CLASS "]+name=[\"']([^\"']+)[\"'][" TORVANE_SPACE_CLASS
                   "]+type=[\"'](image/[a-zA-Z0-9.+\\-]+)[\"'][" TORVANE_SPACE_CLASS
                   "]*>([A-Za-z0-9+/=" TORVANE_SPACE_CLASS "]+?)</file>");

const QString kLongImageBlock =
    QStringLiteral("<file[" TORVANE_SPACE_CLASS "]+name=[\"']([^\"']+)[\"'][" TORVANE_SPACE_CLASS
                   "]+type=[\"']image/[a-zA-Z0-9.+\\-]+[\"'][" TORVANE_SPACE_CLASS
                   "]*>[A-Za-z0-9+/=" TORVANE_SPACE_CLASS "]{100,}?</file>");

#undef TORVANE_SPACE_CLASS

bool isSpace(QChar c) {
    const char16_t u = c.unicode();
    return u == u' ' || (u >= u'\t' && u <= u'\r') || u == 0x00A0 || u == 0x1680 ||
           (u >= 0x2000 && u <= 0x200A) || u == 0x2028 || u == 0x2029 || u == 0x202F ||
           u == 0x205F || u == 0x3000 || u == 0xFEFF;
}

// What "\b" treats as a word character (ASCII only in both dialects).
bool isWordChar(QChar c) {
    const char16_t u = c.unicode();
    return (u >= u'a' && u <= u'z') || (u >= u'A' && u <= u'Z') || (u >= u'0' && u <= u'9') ||
           u == u'_';
}

// First "<file" or "</file>" (ASCII letters in any case) at or after `from`; -1 when none.
qsizetype indexOfTag(QStringView text, QLatin1String lowerTag, qsizetype from) {
    for (qsizetype at = text.indexOf(QLatin1Char('<'), from); at >= 0;
         at = text.indexOf(QLatin1Char('<'), at + 1)) {
        if (text.mid(at, lowerTag.size()).compare(lowerTag, Qt::CaseInsensitive) == 0)
            return at;
    }
    return -1;
}

bool hasClosingTag(QStringView text) {
    return indexOfTag(text, QLatin1String("</file>"), 0) >= 0;
}

// Step 1: image blocks become markdown images, or nothing when their payload is too short.
QString replaceImageBlocks(const QString& text) {
    static const QRegularExpression pattern(kImageBlock, QRegularExpression::CaseInsensitiveOption);
    QString out;
    qsizetype kept = 0;
    QString payload;
    for (auto it = pattern.globalMatch(text); it.hasNext();) {
        const QRegularExpressionMatch match = it.next();
        if (kept == 0 && out.isEmpty())
            out.reserve(text.size());
        out.append(QStringView(text).mid(kept, match.capturedStart() - kept));
        payload = removeSpaces(match.capturedView(3));
        if (payload.size() >= 100) {
            out.append(QLatin1String("\n\n![](data:"));
            out.append(match.capturedView(2));
            out.append(QLatin1String(";base64,"));
            out.append(payload);
            out.append(QLatin1String(")\n\n"));
        }
        kept = match.capturedEnd();
    }
    if (kept == 0)
        return text;
    out.append(QStringView(text).mid(kept));
    return out;
}

// Step 2: "<file\b[^>]*>[\s\S]*?</file>" goes. Once one opening finds no ">" or no closing tag
// after it, no later opening can find one either, so the scan ends there.
QString removeFileBlocks(const QString& text) {
    QString out;
    qsizetype kept = 0;
    qsizetype from = 0;
    for (;;) {
        const qsizetype at = indexOfTag(text, QLatin1String("<file"), from);
        if (at < 0)
            break;
        const qsizetype afterName = at + 5;
        if (afterName < text.size() && isWordChar(text[afterName])) {
            from = at + 1;
            continue;
        }
        const qsizetype tagEnd = text.indexOf(QLatin1Char('>'), afterName);
        if (tagEnd < 0)
            break;
        const qsizetype close = indexOfTag(text, QLatin1String("</file>"), tagEnd + 1);
        if (close < 0)
            break;
        out.append(QStringView(text).mid(kept, at - kept));
        kept = close + 7;
        from = kept;
    }
    if (kept == 0)
        return text;
    out.append(QStringView(text).mid(kept));
    return out;
}

// Step 3: the text stops before the last "<file(?=[\s>])" unless "</file>" (exact case) follows.
void cutUnfinishedBlock(QString& text) {
    for (qsizetype at = text.lastIndexOf(QLatin1Char('<')); at >= 0;
         at = at > 0 ? text.lastIndexOf(QLatin1Char('<'), at - 1) : -1) {
        const qsizetype next = at + 5;
        if (next >= text.size() ||
            QStringView(text).mid(at, 5).compare(QLatin1String("<file"), Qt::CaseInsensitive) != 0)
            continue;
        if (!isSpace(text[next]) && text[next] != QLatin1Char('>'))
            continue;
        if (text.indexOf(QLatin1String("</file>"), at) < 0)
            text.truncate(at);
        return;
    }
}

} // namespace

QString inlineFileImages(const QString& text) {
    if (indexOfTag(text, QLatin1String("<file"), 0) < 0)
        return text;
    QString out = text;
    if (hasClosingTag(out)) {
        out = replaceImageBlocks(out);
        out = removeFileBlocks(out);
    }
    cutUnfinishedBlock(out);
    return out;
}

bool hasInlineFileImage(const QString& text) {
    static const QRegularExpression pattern(kLongImageBlock,
                                            QRegularExpression::CaseInsensitiveOption);
    if (!hasClosingTag(text))
        return false;
    return pattern.match(text).hasMatch();
}

QString removeSpaces(QStringView text) {
    QString out;
    out.reserve(text.size());
    for (const QChar c : text) {
        if (!isSpace(c))
            out.append(c);
    }
    return out;
}

bool isSvgUrl(const QString& url) {
    QString path = url.toLower();
    const qsizetype query = path.indexOf(QLatin1Char('?'));
    if (query >= 0)
        path.truncate(query);
    const qsizetype fragment = path.indexOf(QLatin1Char('#'));
    if (fragment >= 0)
        path.truncate(fragment);
    return path.endsWith(QLatin1String(".svg"));
}

} // namespace torvane
