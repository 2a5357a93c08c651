#include "util/text_helpers.h"

#include <QRegularExpression>
#include <QStringView>

#include <algorithm>
#include <cstring>
#include <utility>

// Reply texts can be many megabytes (Base64 images) and are cleaned again at every streamed
// token, so every step here is linear. Where a pattern of the form "<tag ...>...</tag>" would
// make the regular-expression engine rescan the rest of the text from every unclosed start,
// the step is a hand-written scan with the same matches: once one start finds no end, no later
// start can find one either, so the scan stops there.

namespace torvane {

namespace {

// What \s and \w match in our patterns (no Unicode properties): ASCII only.
bool isPatternSpace(QChar c) {
    const char16_t u = c.unicode();
    return u == u' ' || (u >= u'\t' && u <= u'\r');
}

bool isWordChar(QChar c) {
    const char16_t u = c.unicode();
    return (u >= u'a' && u <= u'z') || (u >= u'A' && u <= u'Z') || (u >= u'0' && u <= u'9') ||
           u == u'_';
}

char16_t asciiLower(char16_t u) {
    return (u >= u'A' && u <= u'Z') ? char16_t(u + (u'a' - u'A')) : u;
}

// Whether `lowerNeedle` (ASCII, lower case) occurs at `at`, ignoring the case of ASCII letters.
bool startsWithAt(QStringView text, qsizetype at, QStringView lowerNeedle) {
    if (at < 0 || at + lowerNeedle.size() > text.size())
        return false;
    for (qsizetype i = 0; i < lowerNeedle.size(); ++i) {
        if (asciiLower(text[at + i].unicode()) != lowerNeedle[i].unicode())
            return false;
    }
    return true;
}

// First occurrence at or after `from` of `lowerNeedle`, which begins with a character without
// case (such as "<"), ignoring the case of ASCII letters; -1 when there is none.
qsizetype indexOfAnyCase(QStringView text, QStringView lowerNeedle, qsizetype from) {
    const QChar first = lowerNeedle.front();
    for (qsizetype at = text.indexOf(first, from); at >= 0; at = text.indexOf(first, at + 1)) {
        if (startsWithAt(text, at, lowerNeedle))
            return at;
    }
    return -1;
}

// First occurrence at or after `from` of `needle` (exact case); -1 when there is none. Searching
// for the first character is much faster than Qt's general substring search on long texts.
qsizetype indexOfExact(QStringView text, QStringView needle, qsizetype from) {
    const QChar first = needle.front();
    for (qsizetype at = text.indexOf(first, from); at >= 0; at = text.indexOf(first, at + 1)) {
        if (text.mid(at).startsWith(needle))
            return at;
    }
    return -1;
}

// Removes ranges of a text in place, front to back, moving the kept parts down over what was
// removed; a range may be replaced by text no longer than itself. A reply can be megabytes long
// and is cleaned at every streamed token, so the steps share one buffer instead of each making a
// copy. The scan reads only at or after the end of the last replaced range, which the writes
// never reach.
class Compactor {
public:
    explicit Compactor(QString& text)
        : text_(text) {}
    Compactor(const Compactor&) = delete;
    Compactor& operator=(const Compactor&) = delete;
    ~Compactor() { finish(); }

    void replace(qsizetype start, qsizetype end, QStringView replacement = {}) {
        Q_ASSERT(start >= kept_ && end >= start && replacement.size() <= end - start);
        if (!buffer_)
            buffer_ = text_.data(); // the one copy, when the text is shared
        keep(start);
        std::copy(replacement.begin(), replacement.end(), buffer_ + write_);
        write_ += replacement.size();
        kept_ = end;
    }

    void finish() {
        if (!buffer_)
            return;
        keep(text_.size());
        text_.truncate(write_);
        buffer_ = nullptr;
    }

private:
    void keep(qsizetype upTo) {
        if (write_ != kept_)
            std::memmove(buffer_ + write_, buffer_ + kept_, (upTo - kept_) * sizeof(QChar));
        write_ += upTo - kept_;
        kept_ = upTo;
    }

    QString& text_;
    QChar* buffer_ = nullptr;
    qsizetype kept_ = 0;
    qsizetype write_ = 0;
};

// Removes every "<name\b[^>]*>" (any case; without the \b when `wordBoundary` is false). The
// pattern "<img\b[^>]*/?>" matches the same: the tag runs to the first ">" after its name.
void removeTags(QString& target, QStringView lowerName, bool wordBoundary = true) {
    const QString& text = target;
    Compactor out(target);
    const qsizetype afterName = lowerName.size();
    qsizetype from = 0;
    for (;;) {
        const qsizetype at = indexOfAnyCase(text, lowerName, from);
        if (at < 0)
            break;
        if (wordBoundary && at + afterName < text.size() && isWordChar(text[at + afterName])) {
            from = at + 1;
            continue;
        }
        const qsizetype close = text.indexOf(QLatin1Char('>'), at + afterName);
        if (close < 0)
            break;
        out.replace(at, close + 1);
        from = close + 1;
    }
}

// Step 1: a file element of an image type with Base64 content becomes a markdown image when
// its data is long enough to be a real picture; a shorter one is dropped.
QString inlineImages(const QString& text) {
    static const QRegularExpression element(
        QStringLiteral("<file\\s+name=[\"']([^\"']+)[\"']\\s+type=[\"'](image/[a-zA-Z0-9.+\\-]+)"
                       "[\"']\\s*>([A-Za-z0-9+/=\\s]+?)</file>"),
        QRegularExpression::CaseInsensitiveOption);
    QString out;
    qsizetype kept = 0;
    QString data;
    QString image;
    for (auto it = element.globalMatch(text); it.hasNext();) {
        const QRegularExpressionMatch match = it.next();
        data.clear();
        for (const QChar c : match.capturedView(3)) {
            if (!isPatternSpace(c))
                data.append(c);
        }
        if (data.size() >= 100) {
            image = QStringLiteral("\n\n![](data:");
            image.append(match.capturedView(2));
            image.append(QLatin1String(";base64,"));
            image.append(data);
            image.append(QLatin1String(")\n\n"));
        } else {
            image.clear();
        }
        if (out.isNull())
            out.reserve(text.size());
        out.append(QStringView(text).mid(kept, match.capturedStart() - kept));
        out.append(image);
        kept = match.capturedEnd();
    }
    if (out.isNull())
        return text;
    out.append(QStringView(text).mid(kept));
    return out;
}

// Step 2: every "<file\b[^>]*>[\s\S]*?</file>" (any case) goes.
void removeFileElements(QString& target) {
    const QString& text = target;
    Compactor out(target);
    const QStringView open = u"<file";
    const QStringView close = u"</file>";
    qsizetype from = 0;
    for (;;) {
        const qsizetype at = indexOfAnyCase(text, open, from);
        if (at < 0)
            break;
        const qsizetype afterName = at + open.size();
        if (afterName < text.size() && isWordChar(text[afterName])) {
            from = at + 1;
            continue;
        }
        const qsizetype tagEnd = text.indexOf(QLatin1Char('>'), afterName);
        if (tagEnd < 0)
            break;
        const qsizetype end = indexOfAnyCase(text, close, tagEnd + 1);
        if (end < 0)
            break;
        out.replace(at, end + close.size());
        from = end + close.size();
    }
}

// Step 3: a file element still being streamed is hidden: the text stops at the last
// "<file(?=[\s>])" (any case) unless "</file>" follows it.
void cutUnclosedFileElement(QString& text) {
    const QStringView open = u"<file";
    for (qsizetype at = text.lastIndexOf(QLatin1Char('<')); at >= 0;
         at = at > 0 ? text.lastIndexOf(QLatin1Char('<'), at - 1) : -1) {
        const qsizetype next = at + open.size();
        if (next < text.size() && startsWithAt(text, at, open) &&
            (isPatternSpace(text[next]) || text[next] == QLatin1Char('>'))) {
            if (indexOfExact(text, u"</file>", at) < 0)
                text.truncate(at);
            return;
        }
    }
}

// Step 5: control characters other than tab, line feed and carriage return.
void removeControlCharacters(QString& text) {
    auto isDropped = [](QChar c) {
        const char16_t u = c.unicode();
        return u < 0x20 && u != u'\t' && u != u'\n' && u != u'\r';
    };
    const auto firstDropped = std::find_if(text.cbegin(), text.cend(), isDropped);
    if (firstDropped != text.cend())
        text.removeIf(isDropped);
}

// Step 6: an odd number of non-overlapping "```" means an open code fence.
void closeOpenFence(QString& text) {
    const QStringView fence = u"```";
    qsizetype count = 0;
    for (qsizetype at = indexOfExact(text, fence, 0); at >= 0;
         at = indexOfExact(text, fence, at + fence.size()))
        ++count;
    if (count % 2 == 1)
        text.append(QStringLiteral("\n```"));
}

// Every run of three or more line feeds becomes two.
void squeezeBlankLines(QString& target) {
    const QString& text = target;
    Compactor out(target);
    for (qsizetype at = indexOfExact(text, u"\n\n\n", 0); at >= 0;) {
        qsizetype end = at + 3;
        while (end < text.size() && text[end] == QLatin1Char('\n'))
            ++end;
        out.replace(at + 2, end);
        at = indexOfExact(text, u"\n\n\n", end);
    }
}

// "```[\s\S]*?```": every fenced block, paired from the left.
void removeFencedBlocks(QString& target) {
    const QString& text = target;
    Compactor out(target);
    const QStringView fence = u"```";
    for (qsizetype at = indexOfExact(text, fence, 0); at >= 0;) {
        const qsizetype end = indexOfExact(text, fence, at + fence.size());
        if (end < 0)
            break;
        out.replace(at, end + fence.size());
        at = indexOfExact(text, fence, end + fence.size());
    }
}

// "<action:[^>]+>[\s\S]*?</action:[^>]+>" (any case): a paired action element with its
// content. Both tags need at least one character between the colon and the ">".
void removeActionElements(QString& target) {
    const QString& text = target;
    Compactor out(target);
    const QStringView open = u"<action:";
    const QStringView close = u"</action:";
    qsizetype from = 0;
    for (;;) {
        const qsizetype at = indexOfAnyCase(text, open, from);
        if (at < 0)
            break;
        const qsizetype tagEnd = text.indexOf(QLatin1Char('>'), at + open.size());
        if (tagEnd < 0)
            break;
        if (tagEnd == at + open.size()) { // "<action:>" opens nothing
            from = at + 1;
            continue;
        }
        qsizetype end = -1;
        for (qsizetype c = indexOfAnyCase(text, close, tagEnd + 1); c >= 0;
             c = indexOfAnyCase(text, close, c + 1)) {
            const qsizetype closeEnd = text.indexOf(QLatin1Char('>'), c + close.size());
            if (closeEnd < 0)
                break;
            if (closeEnd > c + close.size()) {
                end = closeEnd + 1;
                break;
            }
        }
        if (end < 0) // no closing tag after this start, so none after any later start
            break;
        out.replace(at, end);
        from = end;
    }
}

// "<br\s*/?>" (any case) becomes a markdown hard line break.
void replaceLineBreakTags(QString& target) {
    const QString& text = target;
    Compactor out(target);
    const QStringView open = u"<br";
    const QString hardBreak = QStringLiteral("  \n");
    for (qsizetype at = indexOfAnyCase(text, open, 0); at >= 0;) {
        qsizetype i = at + open.size();
        while (i < text.size() && isPatternSpace(text[i]))
            ++i;
        if (i < text.size() && text[i] == QLatin1Char('/'))
            ++i;
        if (i < text.size() && text[i] == QLatin1Char('>')) {
            out.replace(at, i + 1, hardBreak);
            at = indexOfAnyCase(text, open, i + 1);
        } else {
            at = indexOfAnyCase(text, open, at + 1);
        }
    }
}

bool isBidiControl(char16_t u) {
    return (u >= 0x202A && u <= 0x202E) || (u >= 0x2066 && u <= 0x2069) || u == 0x200E ||
           u == 0x200F || u == 0x061C;
}

// Whether the text can set a right-to-left run in a left-to-right line.
bool holdsRightToLeft(const QString& text) {
    for (qsizetype i = 0; i < text.size(); ++i) {
        char32_t c = text[i].unicode();
        if (text[i].isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate()) {
            c = QChar::surrogateToUcs4(text[i], text[i + 1]);
            ++i;
        }
        const QChar::Direction direction = QChar::direction(c);
        if (direction == QChar::DirR || direction == QChar::DirAL || direction == QChar::DirAN)
            return true;
    }
    return false;
}

QString isolated(const QString& name, QChar opening) {
    const QString out = withoutBidiControls(name);
    if (!holdsRightToLeft(out))
        return out;
    return opening + out + QChar(0x2069); // ... POP DIRECTIONAL ISOLATE
}

} // namespace

// The cut never splits a surrogate pair: half a character would reach the screen (and any
// UTF-8 copy) as a replacement character.
void capReplyLength(QString& text) {
    if (text.size() <= kReplyTextLimit)
        return;
    qsizetype keep = kReplyTextLimit;
    if (text[keep - 1].isHighSurrogate() && text[keep].isLowSurrogate())
        --keep;
    text.truncate(keep);
    text.append(QStringLiteral("\n\n") + kTruncatedNote);
}

QString stripBase64(const QString& text) {
    if (text.isEmpty())
        return text;
    QString s = inlineImages(text);
    removeFileElements(s);
    cutUnclosedFileElement(s);
    removeTags(s, u"<img");
    removeTags(s, u"<image");
    removeControlCharacters(s);
    closeOpenFence(s);
    capReplyLength(s);
    squeezeBlankLines(s);
    return std::move(s).trimmed();
}

QString cleanReportText(const QString& text) {
    if (text.isEmpty())
        return text;
    static const QRegularExpression machineBlock(
        QStringLiteral("```(?:schedule|json|evolve|xml)[\\s\\S]*?```"),
        QRegularExpression::CaseInsensitiveOption);
    QString s = text;
    s.remove(machineBlock);
    removeFencedBlocks(s);
    removeActionElements(s);
    removeTags(s, u"<action:", false);
    replaceLineBreakTags(s);
    squeezeBlankLines(s);
    return std::move(s).trimmed();
}

QString withoutBidiControls(const QString& text) {
    QString out = text;
    out.removeIf([](QChar c) { return isBidiControl(c.unicode()); });
    return out;
}

QString isolatedName(const QString& name) {
    return isolated(name, QChar(0x2068)); // FIRST STRONG ISOLATE
}

QString isolatedFileName(const QString& name) {
    return isolated(name, QChar(0x2066)); // LEFT-TO-RIGHT ISOLATE
}

QString cutText(const QString& text, qsizetype maxUnits) {
    if (text.size() <= maxUnits)
        return text;
    qsizetype keep = std::max<qsizetype>(0, maxUnits);
    if (keep > 0 && text.at(keep - 1).isHighSurrogate())
        --keep;
    return text.left(keep) + QStringLiteral("…");
}

} // namespace torvane
