#include "workbench/message_body/markdown_split_scan.h"

#include <cstring>

namespace torvane {

namespace {

bool isSpaceOrTab(char c) {
    return c == ' ' || c == '\t';
}

bool isDigit(char c) {
    return c >= '0' && c <= '9';
}

// Whether a line starting in the first column could begin a list item, which would join a list
// above it even across blank lines. A last line still too short to tell counts as one.
bool mayStartListItem(const char* s, qsizetype begin, qsizetype end, bool lastLine) {
    const char c = s[begin];
    if (c == '-' || c == '+' || c == '*')
        return begin + 1 >= end || isSpaceOrTab(s[begin + 1]);
    if (!isDigit(c))
        return false;
    qsizetype q = begin;
    while (q < end && isDigit(s[q]) && q - begin < 10)
        ++q;
    if (q - begin > 9)
        return false;
    if (q >= end)
        return lastLine;
    if (s[q] != '.' && s[q] != ')')
        return false;
    return q + 1 >= end || isSpaceOrTab(s[q + 1]);
}

// Where a link label may open on the line [begin, end): the "[" after the markers of the
// quotes and list items the line starts with; -1 when there is none.
qsizetype labelStart(const char* s, qsizetype begin, qsizetype end) {
    qsizetype q = begin;
    for (;;) {
        while (q < end && (isSpaceOrTab(s[q]) || s[q] == '>'))
            ++q;
        if (q + 1 < end && (s[q] == '-' || s[q] == '+' || s[q] == '*') && isSpaceOrTab(s[q + 1])) {
            q += 2;
            continue;
        }
        qsizetype d = q;
        while (d < end && isDigit(s[d]))
            ++d;
        if (d > q && d + 1 < end && (s[d] == '.' || s[d] == ')') && isSpaceOrTab(s[d + 1])) {
            q = d + 2;
            continue;
        }
        break;
    }
    return q < end && s[q] == '[' ? q : -1;
}

// A link reference definition changes links anywhere in the text, earlier blocks included. A
// label may go on over the lines of its paragraph (`inLabel` carries it from line to line): it
// ends at its first unescaped "]", which makes a definition when ":" follows.
bool continuesToDefinition(const char* s, qsizetype begin, qsizetype end, bool blank,
                           bool& inLabel) {
    if (blank) {
        inLabel = false; // a label never holds a blank line
        return false;
    }
    qsizetype i = begin;
    if (const qsizetype label = labelStart(s, begin, end); label >= 0) {
        inLabel = true;
        i = label + 1;
    }
    for (; inLabel && i < end; ++i) {
        if (s[i] == '\\') {
            ++i;
        } else if (s[i] == '[') {
            inLabel = false;
        } else if (s[i] == ']') {
            if (i + 1 < end && s[i + 1] == ':')
                return true;
            inLabel = false;
        }
    }
    return false;
}

} // namespace

MarkdownSplitScan scanMarkdownSplits(const QByteArray& text) {
    MarkdownSplitScan scan;
    const char* s = text.constData();
    const qsizetype size = text.size();
    bool inFence = false;
    char fenceChar = 0;
    qsizetype fenceLength = 0;
    bool previousBlank = false;
    bool inLabel = false;
    for (qsizetype begin = 0; begin < size;) {
        const qsizetype end = markdownLineEnd(text, begin);
        const bool lastLine = end == size;

        bool blank = true;
        for (qsizetype i = begin; i < end && blank; ++i)
            blank = isSpaceOrTab(s[i]);

        if (!scan.hasReferenceDefinition && continuesToDefinition(s, begin, end, blank, inLabel))
            scan.hasReferenceDefinition = true;
        if (!inFence && previousBlank && !blank && begin > 0 && !isSpaceOrTab(s[begin]) &&
            !mayStartListItem(s, begin, end, lastLine))
            scan.candidates.push_back(begin);

        // Fences of the top level: up to three spaces, then three or more '`' or '~'.
        qsizetype q = begin;
        while (q < end && s[q] == ' ' && q - begin < 4)
            ++q;
        if (q - begin <= 3 && q < end && (s[q] == '`' || s[q] == '~')) {
            const char c = s[q];
            qsizetype r = q;
            while (r < end && s[r] == c)
                ++r;
            const qsizetype length = r - q;
            if (length >= 3) {
                if (!inFence) {
                    const bool backtickInInfo =
                        c == '`' && std::memchr(s + r, '`', size_t(end - r)) != nullptr;
                    if (!backtickInInfo) {
                        inFence = true;
                        fenceChar = c;
                        fenceLength = length;
                    }
                } else if (c == fenceChar && length >= fenceLength) {
                    bool onlySpaces = true;
                    for (qsizetype i = r; i < end && onlySpaces; ++i)
                        onlySpaces = isSpaceOrTab(s[i]);
                    if (onlySpaces)
                        inFence = false;
                }
            }
        }
        previousBlank = blank;
        begin = end + (end + 1 < size && s[end] == '\r' && s[end + 1] == '\n' ? 2 : 1);
    }
    return scan;
}

namespace {
template <typename View> qsizetype lineEndIn(View text, qsizetype from) {
    qsizetype end = from;
    while (end < text.size() && text[end] != u'\n' && text[end] != u'\r')
        ++end;
    return end;
}
} // namespace

qsizetype markdownLineEnd(QByteArrayView utf8, qsizetype from) {
    return lineEndIn(utf8, from);
}

qsizetype markdownLineEnd(QStringView text, qsizetype from) {
    return lineEndIn(text, from);
}

qsizetype utf16LengthOfUtf8(const QByteArray& utf8, qsizetype bytes) {
    qsizetype units = 0;
    for (qsizetype i = 0; i < bytes; ++i) {
        const auto b = static_cast<unsigned char>(utf8[i]);
        if ((b & 0xC0) != 0x80)
            units += b >= 0xF0 ? 2 : 1;
    }
    return units;
}

} // namespace torvane
