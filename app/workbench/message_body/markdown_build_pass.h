#pragma once

#include "workbench/message_body/markdown_document_builder.h"

#include <QByteArray>
#include <QTextBlockFormat>

#include <QPointer>

#include <exception>
#include <optional>
#include <vector>

class QTextTable;

namespace torvane {

// A top-level block as one pass placed it.
struct MarkdownTopBlock {
    MarkdownDocumentBuilder::TailState start; // where it begins in the document
    qsizetype firstText = -1;                 // byte offsets of source text seen inside the block
    qsizetype lastText = -1;
    int placedUpToText = 0; // blocks and tables it placed up to the one of its first text
    bool fencedCode = false;
    QPointer<QTextTable> table; // the block is a table
};

// A table that a pass continues instead of building it anew: the pass starts at the table, whose
// rows before `keepRows` stay as they are (a streamed table keeps its finished rows).
struct MarkdownKeptTable {
    QPointer<QTextTable> table;
    int keepRows = 0;
};

// The text no longer continues the kept table as a table of the same shape; the document is
// then incomplete.
class MarkdownKeptTableMismatch : public std::exception {};

// What a pass writes into.
struct MarkdownPassTarget {
    QTextDocument* document = nullptr;
    MarkdownImageRegistry* images = nullptr;
    std::vector<MarkdownDecoration>* decorations = nullptr;
    // The tables the document holds before `start`; those of the pass are appended. Tables past
    // markdown_limits are refused (MarkdownTooLarge) before they are built.
    std::vector<MarkdownPlacedTable>* tables = nullptr;
    // Likewise the positions of the formatted spans; past markdown_limits::maxDocumentSpans a
    // span keeps the format around it.
    std::vector<int>* spans = nullptr;
    // And of the blocks outside tables; past markdown_limits::maxDocumentBlocks the pass refuses
    // the text (MarkdownTooLarge).
    std::vector<int>* textBlocks = nullptr;
};

// Parses `text` (UTF-8) with md4c and writes its blocks into the document from `start` on,
// followed by an empty block of no height; decorations are appended. Returns the top-level
// blocks in order. Raises MarkdownRenderError when the parser fails or the text is too large,
// MarkdownKeptTableMismatch when `kept` is given and the text does not start with that table,
// and passes on whatever a step raises; the document is then incomplete.
std::vector<MarkdownTopBlock> runMarkdownPass(const MarkdownPassTarget& target,
                                              const QByteArray& text,
                                              MarkdownDocumentBuilder::TailState start,
                                              const MarkdownKeptTable& kept = {});

// Which top-level block of a pass starts on a given line: the one that has its first text on
// the line (a fenced code block: its opening fence is the line) in the first block it placed,
// when the parse agrees that nothing crosses it (every block before has all its text before the
// line). A text of n blocks can have n lines to ask about; each answer takes O(log n).
class MarkdownBlockStarts {
public:
    // `blocks` and `text` (the parsed UTF-8) must outlive this.
    MarkdownBlockStarts(const std::vector<MarkdownTopBlock>& blocks, const QByteArray& text);
    // The index of the block that starts on the line at byte offset `split`, if any.
    std::optional<size_t> blockStartingAt(qsizetype split) const;

private:
    const std::vector<MarkdownTopBlock>& blocks_;
    const QByteArray& text_;
    std::vector<size_t> withText_;    // the blocks that hold source text, in order
    std::vector<qsizetype> maxFirst_; // of firstText over withText_[0..k]
    std::vector<qsizetype> maxLast_;  // of lastText over withText_[0..k]
};

// An empty block of no height: the document always starts and ends with one, so that Qt, which
// drops the top margin of a frame's first block and the bottom margin of its last, keeps the
// padding of a code box at either end; a table is always preceded by one.
QTextBlockFormat collapsedBlockFormat();

} // namespace torvane
