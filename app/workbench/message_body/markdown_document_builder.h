#pragma once

#include "workbench/message_body/markdown_style.h"

#include <QPointer>
#include <QString>
#include <QTextFormat>

#include <functional>
#include <stdexcept>
#include <vector>

class QTextDocument;
class QTextTable;

namespace torvane {

// What the builder puts into the document besides text.
inline constexpr int kInlineImageObject = QTextFormat::UserObject + 1;
inline constexpr int kInlineImageIdProperty = QTextFormat::UserProperty + 1;
inline constexpr int kCodeBlockProperty = QTextFormat::UserProperty + 2;

// Things the view paints itself because Qt's text layout has no such look: the rounded boxes
// of code blocks, the left rules of quotes, the markers of list items and thematic breaks, and
// the grid lines of tables (Qt's own table borders cost more to lay out and to draw than all
// the text in them).
struct MarkdownDecoration {
    enum class Kind { CodeBox, QuoteRule, ListMarker, Rule, TableGrid };
    Kind kind = Kind::CodeBox;
    int firstPosition = 0; // a document position in the first block (a table: its first cell)
    int lastPosition = 0;  // in the last block (quotes, tables)
    bool endsWithTable = false;
    qreal x = 0;         // quote rule: its left edge; marker: the left edge of the item's text
    qreal topPad = 0;    // quote rule: how far it reaches above the first text line
    qreal bottomPad = 0; // ... and below the last one
    QString marker;      // "•", "◦", "▪", "3.", "☐", "☑"
};

// A table of the document: where it starts (its first cell) and its cells.
struct MarkdownPlacedTable {
    int firstPosition = 0;
    qint64 cells = 0;
};

// Pictures are kept out of the document: the builder asks for a small id per image source.
class MarkdownImageRegistry {
public:
    virtual ~MarkdownImageRegistry() = default;
    virtual int registerImage(const QString& source) = 0;
};

class MarkdownRenderError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Bounds on what a document is built with. Each table cell costs 20 to 50 microseconds and 1 to
// 2 KB to build and lay out (an optimised build; wide tables cost more), and md4c fills every
// short row up to the header's width, so three characters a row can ask for 128 cells. A
// document at the bounds takes up to 0.25 s and 5 MB (under the fuzzer's sanitizers, about a
// second). A genuine reply meets none of them: 64 columns are some 9 px each at a bubble's
// width, 2,500 cells are 250 rows of 10 columns, and 5,000 cells of short values fill half of
// a reply's 60,000 characters. Past them the view shows the source as plain text.
namespace markdown_limits {
inline constexpr int maxTableColumns = 64;
inline constexpr qint64 maxTableCells = 2500;
inline constexpr qint64 maxDocumentCells = 5000;
// Past these a document wraps anywhere (see markdown_long_words.h): no genuine word is 2,000
// characters long (a long link is some hundreds), nor changes script or format 32 times.
inline constexpr qsizetype maxWordLength = 2000;
inline constexpr qsizetype maxWordRuns = 32;
// Every formatted span (emphasis, strong, code, a link) is a run of its own for Qt's layout,
// which shapes each run apart: 60,000 characters of "`a` " or "**a** " cost 10 to 25 times as
// much to build and lay out as plain text (a CPU-second in the client). Spans past this many in
// a document show their text in the format around them. A genuine reply has some dozens, a
// long one with a formatted label on every line some hundreds.
inline constexpr qsizetype maxDocumentSpans = 1000;
// Every block (a paragraph, a heading, a list item) is laid out and shaped on its own too, a
// list item with its marker: 20,000 paragraphs of one letter took 4.5 s under the fuzzer's
// sanitizers, 4,000 list items 2.7 s. Past this many blocks outside tables the view shows the
// source as plain text; a genuine reply's blocks hold some hundreds of characters, 1,500 of them
// one every 40.
inline constexpr qsizetype maxDocumentBlocks = 1500;
} // namespace markdown_limits

// The source holds more than markdown_limits allows.
class MarkdownTooLarge : public MarkdownRenderError {
public:
    using MarkdownRenderError::MarkdownRenderError;
};

struct MarkdownKeptTable;

// Builds markdown (CommonMark with tables, strike-through, task lists and bare links; raw HTML
// stays text) into a QTextDocument with the message style.
//
// Streaming: setSource() with a text that extends the one shown, or changes it only after
// the first line of the unsettled tail, keeps every top-level block
// that ends before the last block boundary the parser confirms, removes the rest (the "tail",
// usually the one unfinished block) and builds the tail again from the new text. A boundary is
// a blank line followed by a line in the first column that cannot continue a list or a fenced
// code block; the parse of the tail must agree that no block crosses it. The settled blocks are
// never parsed again, so a reply that grows to n characters costs O(n) in total plus the
// repeated tail. A tail that is one table growing at the end of the text keeps the rows before
// its last: only that row and the new ones are built again. Any other change (a rewritten text, a
// link reference definition, which can change earlier blocks) builds the whole document again.
// Either way the document is the same as building the final text once.
class MarkdownDocumentBuilder {
public:
    MarkdownDocumentBuilder(QTextDocument* document, MarkdownImageRegistry* images);
    ~MarkdownDocumentBuilder();
    MarkdownDocumentBuilder(const MarkdownDocumentBuilder&) = delete;
    MarkdownDocumentBuilder& operator=(const MarkdownDocumentBuilder&) = delete;

    // Shows `source`, incrementally when it extends the source shown. Raises MarkdownTooLarge
    // past markdown_limits, MarkdownRenderError (or whatever a failing step raises); the
    // document is then incomplete and the next call builds it anew.
    void setSource(const QString& source);
    // Builds the whole document from `source`.
    void rebuild(const QString& source);
    // Shows `source` as plain text, every line of it, 13 px in the plain-text colour: what a
    // source that cannot be built as markdown shows. Its lines go into blocks of up to
    // kPlainBlockLines (each block costs the layout what a paragraph does, and a reply may hold
    // 40,000 lines); a source that extends the one shown builds only its last block again.
    void setPlainSource(const QString& source);
    bool isPlain() const { return plain_; }
    static constexpr int kPlainBlockLines = 64;
    static constexpr int kPlainPx = 13;

    const QString& source() const { return source_; }
    // The length of the source prefix whose blocks are settled.
    qsizetype settledLength() const { return settled_; }
    // Characters handed to the parser since construction (the cost of streaming).
    qint64 parsedCharacters() const { return parsedCharacters_; }
    int fullBuilds() const { return fullBuilds_; }
    // The first document position the last setSource() or rebuild() changed.
    int lastChangeStart() const { return lastChangeStart_; }
    const std::vector<MarkdownDecoration>& decorations() const { return decorations_; }
    // Whether the document wraps anywhere, not at word boundaries (a block holds a word that
    // would be slow to lay out otherwise: markdown_long_words.h).
    bool wrapsAnywhere() const { return !overlongWords_.empty(); }

    // Test seam: runs at the start of every build; whatever it throws fails that build.
    static void setBuildHookForTesting(std::function<void()> hook);

    struct TailState {
        int position = 0;
        bool fresh = false;      // the block at `position` is empty and unused
        bool anyBlock = false;   // something was placed before
        bool afterTable = false; // the fresh block at `position` follows a table
    };

private:
    bool keepsSettledBlocks(const QString& source) const;
    void buildTail(const MarkdownKeptTable* kept = nullptr);
    bool buildTailKeepingRows();
    void clearDocument();
    void removeTail();
    // Where the tail's own blocks begin: in the fresh block at tail_.position, or in one it
    // inserts after it (the last settled block ends at tail_.position; an empty one, such as an
    // empty list item, starts there too).
    int firstTailPosition() const { return tail_.fresh ? tail_.position : tail_.position + 1; }
    void startOver(const QString& source, bool plain);
    void buildPlainLines();
    void noteOverlongWords(int from);
    void applyWrapMode();

    QTextDocument* document_;
    MarkdownImageRegistry* images_;
    QString source_;
    bool built_ = false;
    bool incremental_ = true;
    bool plain_ = false;
    qsizetype plainLastBlock_ = 0; // plain: where the last block's lines start in the source
    qsizetype settled_ = 0;
    TailState tail_;
    QPointer<QTextTable> growingTable_; // the tail is this table, at the end of the text
    std::vector<MarkdownDecoration> decorations_;
    std::vector<MarkdownPlacedTable> tables_;
    std::vector<int> spans_;         // where the formatted spans start
    std::vector<int> textBlocks_;    // where the blocks outside tables start
    std::vector<int> overlongWords_; // positions of the blocks that hold one
    qint64 parsedCharacters_ = 0;
    int fullBuilds_ = 0;
    int lastChangeStart_ = 0;
};

} // namespace torvane
