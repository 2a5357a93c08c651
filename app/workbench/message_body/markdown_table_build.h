#pragma once

#include "workbench/message_body/markdown_build_pass.h"

#include <md4c.h>

class QTextCursor;
class QTextTable;

namespace torvane {

// The tables of one build pass (runMarkdownPass()), from refusing one past markdown_limits to
// ending it: the table being built, its rows and columns, the rows kept of a table the pass
// continues, and the cell whose text is built. The pass hands in its cursor, which the table
// moves into its cells and past its end.
class MarkdownTableBuild {
public:
    // `target`: its tables and decorations, to which the pass's tables are added; `kept`: the
    // table the pass starts with, if any.
    MarkdownTableBuild(const MarkdownPassTarget& target, const MarkdownKeptTable& kept);

    // Where a table goes, in the text the pass is in.
    struct Placement {
        bool topLevel = false;   // a top-level block of the pass
        bool firstBlock = false; // ... and the pass's first
        qreal topMargin = 0;
        qreal leftMargin = 0;
        qreal rightMargin = 0;
    };

    // The kept table has not been reached yet.
    bool waitsForKeptTable() const { return kept_.table != nullptr; }
    // Starts the table: a new one after `cursor` (in its block when `fresh`, after an empty block
    // of no height), or the kept table, whose first rows stay. Null for a table without cells.
    // Raises MarkdownTooLarge past markdown_limits (nothing of the table is built then) and
    // MarkdownKeptTableMismatch when the kept table does not continue as this one.
    QTextTable* begin(const MD_BLOCK_TABLE_DETAIL& detail, QTextCursor& cursor, bool& fresh,
                      bool& afterTable, const Placement& placement);
    // The table begun is placed: it counts, and its grid is drawn.
    void placed();
    void setInHead(bool inHead) { inHead_ = inHead; }
    bool inHead() const { return inHead_; }
    void enterRow();
    // Moves `cursor` to the start of the next cell, aligned; false when the cell is not built
    // (a row kept, a cell past the table's width), its text then goes nowhere.
    bool enterCell(MD_ALIGN align, QTextCursor& cursor);
    // Whether the cell left was built.
    bool leaveCell();
    // Ends the table: `cursor` in the empty block after it. False when no table was built.
    bool end(QTextCursor& cursor);
    // Text outside a table, or in a cell that is built, is shown.
    bool textAllowed() const { return !table_ || cellOpen_; }

private:
    void refuseOversized(qint64 cells) const;
    void padCells(int fromRow);
    void continueKept(const MD_BLOCK_TABLE_DETAIL& detail, bool& fresh, const Placement& placement);

    std::vector<MarkdownDecoration>* decorations_;
    std::vector<MarkdownPlacedTable>* tables_;
    MarkdownKeptTable kept_;
    qint64 documentCells_ = 0; // in the tables before and in this pass

    QTextTable* table_ = nullptr;
    size_t gridDecoration_ = 0; // of table_
    int rows_ = 0;
    int columns_ = 0;
    int row_ = -1;
    int column_ = -1;
    int keptRows_ = 0; // the rows of table_ that stay as they are
    bool inHead_ = false;
    bool cellOpen_ = false;
};

} // namespace torvane
