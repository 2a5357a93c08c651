#include "workbench/message_body/markdown_long_words.h"

#include "workbench/message_body/markdown_document_builder.h"

#include <QTextBlock>
#include <QTextBoundaryFinder>

#include <vector>

namespace torvane {

namespace {

namespace limits = markdown_limits;

// Where a character starts a new run for the text layout: a change of script (characters of
// every script, such as digits and punctuation, join the run they stand in) or of direction.
class RunTracker {
public:
    bool startsRun(char32_t c) {
        QChar::Script script = QChar::script(c);
        if (script == QChar::Script_Common || script == QChar::Script_Inherited ||
            script == QChar::Script_Unknown)
            script = script_;
        int direction = direction_;
        switch (QChar::direction(c)) {
        case QChar::DirL:
            direction = 0;
            break;
        case QChar::DirR:
        case QChar::DirAL:
            direction = 1;
            break;
        case QChar::DirEN:
        case QChar::DirAN:
            direction = 2;
            break;
        default:
            break;
        }
        const bool changed = started_ && (script != script_ || direction != direction_);
        started_ = true;
        script_ = script;
        direction_ = direction;
        return changed;
    }

private:
    bool started_ = false;
    QChar::Script script_ = QChar::Script_Common;
    int direction_ = -1;
};

// The runs of text[from, to): script and direction changes, and format changes (the block
// positions in `formatStarts`, ascending, from `nextFormat` on).
qsizetype runsIn(const QString& text, qsizetype from, qsizetype to,
                 const std::vector<qsizetype>& formatStarts, size_t& nextFormat) {
    qsizetype runs = 1;
    while (nextFormat < formatStarts.size() && formatStarts[nextFormat] <= from)
        ++nextFormat;
    for (size_t f = nextFormat; f < formatStarts.size() && formatStarts[f] < to; ++f)
        ++runs;
    RunTracker tracker;
    for (qsizetype i = from; i < to && runs <= limits::maxWordRuns; ++i) {
        char32_t c = text[i].unicode();
        if (text[i].isHighSurrogate() && i + 1 < to && text[i + 1].isLowSurrogate()) {
            c = QChar::surrogateToUcs4(text[i], text[i + 1]);
            ++i;
        }
        if (tracker.startsRun(c))
            ++runs;
    }
    return runs;
}

char32_t codePointAt(const QString& text, qsizetype i) {
    if (text[i].isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate())
        return QChar::surrogateToUcs4(text[i], text[i + 1]);
    return text[i].unicode();
}

// The character that text[from, to) ends with, marks taken as part of the one they follow.
char32_t lastBaseIn(const QString& text, qsizetype from, qsizetype to) {
    qsizetype i = to - 1;
    while (i > from) {
        if (text[i].isLowSurrogate() && text[i - 1].isHighSurrogate()) {
            const char32_t c = QChar::surrogateToUcs4(text[i - 1], text[i]);
            if (!QChar::isMark(c))
                return c;
            i -= 2;
            continue;
        }
        const QChar c = text[i];
        if (!c.isMark() && c.unicode() != 0x200D) // zero width joiner
            return c.unicode();
        --i;
    }
    return codePointAt(text, from);
}

// Text layout takes Hangul for letters (Korean breaks lines at spaces), unlike the boundary
// finder, which breaks around every syllable: "솆wy" repeated is one word to the layout. A
// boundary next to Hangul counts only after a space, so a word is never taken for shorter than
// the layout sees it.
bool layoutBreaksAt(const QString& text, qsizetype previousBoundary, qsizetype at) {
    if (at <= previousBoundary || at >= text.size())
        return true;
    const char32_t before = lastBaseIn(text, previousBoundary, at);
    if (QChar::isSpace(before))
        return true;
    return QChar::script(before) != QChar::Script_Hangul &&
           QChar::script(codePointAt(text, at)) != QChar::Script_Hangul;
}

// Calls `found(start, end)` for each overlong word of `text` (whose formats start at
// `formatStarts`) until it returns false.
template <typename Found>
void forEachOverlongWord(const QString& text, const std::vector<qsizetype>& formatStarts,
                         Found found) {
    if (text.size() <= limits::maxWordRuns) // too short for either bound
        return;
    QTextBoundaryFinder breaks(QTextBoundaryFinder::Line, text);
    size_t nextFormat = 0;
    qsizetype wordStart = 0;
    qsizetype previousBoundary = 0;
    for (qsizetype end = breaks.toNextBoundary(); end >= 0; end = breaks.toNextBoundary()) {
        const bool layoutBreaks = layoutBreaksAt(text, previousBoundary, end);
        previousBoundary = end;
        if (!layoutBreaks)
            continue;
        const qsizetype length = end - wordStart;
        const bool overlong =
            length > limits::maxWordLength ||
            (length > limits::maxWordRuns &&
             runsIn(text, wordStart, end, formatStarts, nextFormat) > limits::maxWordRuns);
        if (overlong && !found(wordStart, end))
            return;
        wordStart = end;
    }
}

} // namespace

bool holdsOverlongWord(const QTextBlock& block) {
    std::vector<qsizetype> formatStarts;
    for (auto it = block.begin(); !it.atEnd(); ++it)
        formatStarts.push_back(it.fragment().position() - block.position());
    bool holds = false;
    forEachOverlongWord(block.text(), formatStarts, [&](qsizetype, qsizetype) {
        holds = true;
        return false;
    });
    return holds;
}

void breakOverlongWords(QString& text) {
    std::vector<std::pair<qsizetype, qsizetype>> words;
    forEachOverlongWord(text, {0}, [&](qsizetype start, qsizetype end) {
        words.emplace_back(start, end);
        return true;
    });
    if (words.empty())
        return;
    QString out;
    out.reserve(text.size() + text.size() / kOverlongWordPiece);
    qsizetype copied = 0;
    for (const auto& [start, end] : words) {
        out += QStringView(text).mid(copied, start - copied);
        qsizetype piece = 0;
        for (qsizetype i = start; i < end; ++i) {
            // Never between the halves of a surrogate pair, nor before a mark or a joiner.
            const QChar c = text[i];
            if (piece >= kOverlongWordPiece && !c.isLowSurrogate() && !c.isMark() &&
                c.unicode() != 0x200D) {
                out += QChar(0x200B);
                piece = 0;
            }
            out += c;
            ++piece;
        }
        copied = end;
    }
    out += QStringView(text).mid(copied);
    text = std::move(out);
}

} // namespace torvane
