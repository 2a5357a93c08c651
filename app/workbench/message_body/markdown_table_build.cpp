/*
 * Builds the QTextTables of one markdown pass from md4c's table callbacks. begin() checks the
 * limits, then inserts a new table or takes over the table kept from an earlier pass. enterRow(),
 * enterCell() and leaveCell() move the pass's cursor through the cells, and end() puts it in the
 * block after the table. placed() adds a new table's cell count and grid decoration to the
 * target's shared vectors, and end() completes that grid with the table's last position. The calls
 * follow md4c's order: begin, then rows and cells, then end.
 */
#include "workbench/message_body/markdown_table_build.h"

#include <QTextCursor>
#include <QTextTable>

#include <string>

namespace torvane {

namespace style = markdown_style;

MarkdownTableBuild::MarkdownTableBuild(const MarkdownPassTarget& target,
                                       const MarkdownKeptTable& kept)
    : decorations_(target.decorations)
    , tables_(target.tables)
    , kept_(kept) {
    // The running count starts from the tables placed before, so the document-wide limit spans
    // earlier passes too.
    for (const MarkdownPlacedTable& table : *tables_)
        documentCells_ += table.cells;
}

// Checked before anything of the table is built (the parse stops here): see markdown_limits.
void MarkdownTableBuild::refuseOversized(qint64 cells) const {
    namespace limits = markdown_limits;
    // Reads columns_, so begin() and continueKept() set it before calling this.
    if (columns_ > limits::maxTableColumns)
        throw MarkdownTooLarge("a table of " + std::to_string(columns_) + " columns (at most " +
                               std::to_string(limits::maxTableColumns) + ")");
    if (cells > limits::maxTableCells)
        throw MarkdownTooLarge("a table of " + std::to_string(cells) + " cells (at most " +
                               std::to_string(limits::maxTableCells) + ")");
    // The cells of the earlier tables and of this one are checked together against the limit for
    // the whole document.
    if (documentCells_ + cells > limits::maxDocumentCells)
        throw MarkdownTooLarge("tables of " + std::to_string(documentCells_ + cells) +
                               " cells in all (at most " +
                               std::to_string(limits::maxDocumentCells) + ")");
}

QTextTable* MarkdownTableBuild::begin(const MD_BLOCK_TABLE_DETAIL& detail, QTextCursor& cursor,
                                      bool& fresh, bool& afterTable, const Placement& placement) {
    // Head and body rows together: 1 head row and 3 body rows of 2 columns give 4 x 2 = 8 cells to
    // check.
    rows_ = int(detail.head_row_count + detail.body_row_count);
    columns_ = int(detail.col_count);
    // -1 so the first enterRow() makes it 0.
    row_ = -1;
    // The pass's first table takes the kept one, before the check for a table without cells.
    if (kept_.table) {
        continueKept(detail, fresh, placement);
        return table_;
    }
    if (rows_ <= 0 || columns_ <= 0)
        return nullptr;
    // Checked before any block is inserted, so a refusal leaves nothing of this table in the
    // document.
    refuseOversized(qint64(rows_) * columns_);
    // When fresh, the cursor's own empty block becomes the block of no height before the table,
    // and no extra block is added.
    if (fresh) {
        cursor.setBlockFormat(collapsedBlockFormat());
        cursor.setBlockCharFormat(QTextCharFormat());
        fresh = false;
    } else {
        cursor.insertBlock(collapsedBlockFormat(), QTextCharFormat());
    }
    afterTable = false;
    QTextTableFormat format;
    format.setBorder(0); // the view draws the grid (MarkdownDecoration::Kind::TableGrid)
    format.setCellSpacing(0);
    format.setCellPadding(0);
    format.setWidth(QTextLength(QTextLength::PercentageLength, 100));
    format.setHeaderRowCount(int(detail.head_row_count));
    format.setTopMargin(placement.topMargin);
    format.setLeftMargin(placement.leftMargin);
    format.setRightMargin(placement.rightMargin);
    // Qt leaves the last row's bottom padding out of the table's height: the frame keeps it,
    // with the gap to the next block, below the table.
    format.setBottomMargin(style::cellPaddingV + style::blockSpacing);
    // The table is inserted with the given rows, columns and format.
    table_ = cursor.insertTable(rows_, columns_, format);
    // Every row of a new table gets the cell padding.
    padCells(0);
    return table_;
}

void MarkdownTableBuild::placed() {
    const qint64 cells = qint64(rows_) * columns_;
    // Pairs the table's first position with its cell count; gridDecoration_ keeps the grid's index
    // so end() can fill in its last position once all rows are built.
    tables_->push_back({table_->firstPosition(), cells});
    documentCells_ += cells;
    MarkdownDecoration grid;
    grid.kind = MarkdownDecoration::Kind::TableGrid;
    grid.firstPosition = table_->firstPosition();
    gridDecoration_ = decorations_->size();
    decorations_->push_back(grid);
}

// Only rows from fromRow get padding, so kept rows keep the formats they already have.
void MarkdownTableBuild::padCells(int fromRow) {
    for (int r = fromRow; r < rows_; ++r) {
        for (int c = 0; c < columns_; ++c) {
            QTextTableCell cell = table_->cellAt(r, c);
            QTextTableCellFormat cellFormat = cell.format().toTableCellFormat();
            cellFormat.setLeftPadding(style::cellPaddingH);
            cellFormat.setRightPadding(style::cellPaddingH);
            cellFormat.setTopPadding(style::cellPaddingV);
            cellFormat.setBottomPadding(style::cellPaddingV);
            cell.setFormat(cellFormat);
        }
    }
}

// The kept table takes the rows of this parse: its first rows stay, the rest is built.
void MarkdownTableBuild::continueKept(const MD_BLOCK_TABLE_DETAIL& detail, bool& fresh,
                                      const Placement& placement) {
    QTextTable* table = kept_.table;
    const int keep = kept_.keepRows;
    // Cleared before the checks, so waitsForKeptTable() turns false and no later table can take
    // it, even when a mismatch is thrown.
    kept_ = {};
    // The kept table continues only as the pass's first top-level block, with at least one kept
    // row, no more kept rows than the new table has, and the same columns and head rows.
    if (!placement.topLevel || !placement.firstBlock || rows_ < keep || keep < 1 ||
        table->columns() != columns_ ||
        table->format().headerRowCount() != int(detail.head_row_count))
        throw MarkdownKeptTableMismatch();
    refuseOversized(qint64(rows_) * columns_);
    // A kept table of 5 rows with keep 3, continued as 7 rows, loses 2 rows, gains 4, and gets
    // padding from row 3 on.
    if (table->rows() > keep)
        table->removeRows(keep, table->rows() - keep);
    if (rows_ > keep)
        table->appendRows(rows_ - keep);
    table_ = table;
    keptRows_ = keep;
    // The table already stands in the document, so the pass's block is no longer fresh.
    fresh = false;
    padCells(keep);
}

void MarkdownTableBuild::enterRow() {
    ++row_;
    column_ = -1;
}

bool MarkdownTableBuild::enterCell(MD_ALIGN align, QTextCursor& cursor) {
    ++column_;
    cellOpen_ = false;
    // Kept rows, rows past the table and cells past its width are not built: the cursor stays
    // where it was, and textAllowed() drops their text.
    if (!table_ || row_ < keptRows_ || row_ >= rows_ || column_ >= columns_)
        return false;
    cursor = table_->cellAt(row_, column_).firstCursorPosition();
    QTextBlockFormat format;
    switch (align) {
    case MD_ALIGN_CENTER:
        format.setAlignment(Qt::AlignHCenter);
        break;
    case MD_ALIGN_RIGHT:
        format.setAlignment(Qt::AlignRight);
        break;
    default:
        format.setAlignment(Qt::AlignLeft);
        break;
    }
    // The alignment goes on the cell's first block.
    cursor.setBlockFormat(format);
    cellOpen_ = true;
    return true;
}

bool MarkdownTableBuild::leaveCell() {
    // Reports and clears the flag, so textAllowed() is false between cells.
    return std::exchange(cellOpen_, false);
}

bool MarkdownTableBuild::end(QTextCursor& cursor) {
    if (!table_)
        return false;
    (*decorations_)[gridDecoration_].lastPosition = table_->lastPosition();
    // The position after the table's last one is the block that follows it, which gets the format
    // of no height.
    cursor.setPosition(table_->lastPosition() + 1);
    cursor.setBlockFormat(collapsedBlockFormat());
    cursor.setBlockCharFormat(QTextCharFormat());
    // With no current table, textAllowed() is true again and the next begin() starts from zero.
    table_ = nullptr;
    keptRows_ = 0;
    rows_ = columns_ = 0;
    return true;
}

} // namespace torvane
