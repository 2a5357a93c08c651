#pragma once

#include "workbench/message_body/markdown_document_builder.h"

#include <QByteArray>
#include <QTextBlockFormat>

#include <optional>
#include <vector>

namespace torvane {

// A top-level block as one pass placed it.
struct MarkdownTopBlock {
    MarkdownDocumentBuilder::TailState start; // where it begins in the document
    qsizetype firstText = -1;                 // byte offsets of source text seen inside the block
    qsizetype lastText = -1;
    bool fencedCode = false;
};

// What a pass writes into.
struct MarkdownPassTarget {
    QTextDocument* document = nullptr;
    MarkdownImageRegistry* images = nullptr;
    std::vector<MarkdownDecoration>* decorations = nullptr;
    // The tables the document holds before `start`; those of the pass are appended. Tables past
    // markdown_limits are refused (MarkdownTooLarge) before they are built.
    std::vector<MarkdownPlacedTable>* tables = nullptr;
};

// Parses `text` (UTF-8) with md4c and writes its blocks into the document from `start` on,
// followed by an empty block of no height; decorations are appended. Returns the top-level
// blocks in order. Raises MarkdownRenderError when the parser fails or the text is too large,
// and passes on whatever a step raises; the document is then incomplete.
std::vector<MarkdownTopBlock> runMarkdownPass(const MarkdownPassTarget& target,
                                              const QByteArray& text,
                                              MarkdownDocumentBuilder::TailState start);

// The top-level block that starts on the line at `split`, when the parse agrees that nothing
// crosses that line: every block before it has all its text before the line, and it has its
// first text on the line (a fenced code block: its opening fence is the line).
std::optional<size_t> topBlockStartingAt(const std::vector<MarkdownTopBlock>& blocks,
                                         qsizetype split, const QByteArray& text);

// An empty block of no height: the document always starts and ends with one, so that Qt, which
// drops the top margin of a frame's first block and the bottom margin of its last, keeps the
// padding of a code box at either end; a table is always preceded by one.
QTextBlockFormat collapsedBlockFormat();

} // namespace torvane
