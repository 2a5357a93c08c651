#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QStringView>

#include <vector>

namespace torvane {

// Where a streamed markdown source may be split, found without parsing it: a candidate is the
// start of a line that follows a blank line, begins in the first column, lies outside a fenced
// code block and cannot continue a list above it. Whether a top-level block really starts there
// is for the parse to confirm (see markdown_build_pass.h).
struct MarkdownSplitScan {
    std::vector<qsizetype> candidates;   // byte offsets of line starts, ascending
    bool hasReferenceDefinition = false; // may hold one (never a false "no")
};

// Scans `text` (UTF-8).
MarkdownSplitScan scanMarkdownSplits(const QByteArray& text);

// Where the line at `from` ends: at the next "\n" or "\r" (the parser ends a line at either, and
// at "\r\n"), or at the end of the text.
qsizetype markdownLineEnd(QByteArrayView utf8, qsizetype from);
qsizetype markdownLineEnd(QStringView text, qsizetype from);

// The length in UTF-16 units of the first `bytes` bytes of `utf8` (which end on a character
// boundary).
qsizetype utf16LengthOfUtf8(const QByteArray& utf8, qsizetype bytes);

} // namespace torvane
