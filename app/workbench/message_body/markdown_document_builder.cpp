#include "workbench/message_body/markdown_document_builder.h"

#include "ui/theme.h"
#include "workbench/message_body/markdown_build_pass.h"
#include "workbench/message_body/markdown_long_words.h"
#include "workbench/message_body/markdown_split_scan.h"

#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextTable>

#include <algorithm>

namespace torvane {

namespace {

namespace style = markdown_style;

std::function<void()>& buildHook() {
    static std::function<void()> hook;
    return hook;
}

// Document changes between begin and end reach the layout as one change.
class EditBlock {
public:
    explicit EditBlock(QTextDocument* document)
        : cursor_(document) {
        cursor_.beginEditBlock();
    }
    ~EditBlock() { cursor_.endEditBlock(); }

private:
    QTextCursor cursor_;
};

// Appends one line of a plain text: what would start a block of its own inside a block (a
// carriage return, a paragraph separator, Qt's frame marks) becomes a line break or goes.
void appendPlainLine(QString& block, QStringView line) {
    if (line.endsWith(QLatin1Char('\r')))
        line.chop(1);
    const qsizetype from = block.size();
    block += line;
    for (qsizetype i = from; i < block.size(); ++i) {
        const char16_t c = block[i].unicode();
        if (c == u'\r' || c == QChar::ParagraphSeparator)
            block[i] = QChar::LineSeparator;
        else if (c == 0xFDD0 || c == 0xFDD1)
            block[i] = QChar::ReplacementCharacter;
    }
}

} // namespace

MarkdownDocumentBuilder::MarkdownDocumentBuilder(QTextDocument* document,
                                                 MarkdownImageRegistry* images)
    : document_(document)
    , images_(images) {}

MarkdownDocumentBuilder::~MarkdownDocumentBuilder() = default;

void MarkdownDocumentBuilder::setBuildHookForTesting(std::function<void()> hook) {
    buildHook() = std::move(hook);
}

void MarkdownDocumentBuilder::setSource(const QString& source) {
    if (built_ && !plain_ && source == source_)
        return;
    if (built_ && !plain_ && incremental_ && !source_.isEmpty() && keepsSettledBlocks(source)) {
        const bool grows =
            source.size() > source_.size() && QStringView(source).startsWith(source_);
        built_ = false;
        source_ = source;
        lastChangeStart_ = tail_.position;
        bool done = true;
        {
            EditBlock edit(document_);
            if (grows && growingTable_) {
                done = buildTailKeepingRows();
            } else {
                removeTail();
                buildTail();
            }
        }
        if (done) {
            built_ = true;
            return;
        }
    }
    rebuild(source);
}

bool MarkdownDocumentBuilder::keepsSettledBlocks(const QString& source) const {
    if (source.size() > source_.size() && QStringView(source).startsWith(source_))
        return true; // the usual case, compared at memory speed
    qsizetype common = 0;
    const qsizetype limit = std::min(source.size(), source_.size());
    while (common < limit && source.at(common) == source_.at(common))
        ++common;
    if (common == source_.size())
        return source.size() > source_.size();
    // Shown texts are not always pure extensions: a reply whose code fence is still open is
    // shown with a closing fence added, which the next token moves. The settled blocks stay
    // valid while the start of the line after them, the part that decided the boundary (see
    // mayStartListItem), is kept.
    if (settled_ == 0 || settled_ >= source_.size())
        return false;
    const QChar first = source_.at(settled_);
    qsizetype deciding = 1;
    if (first.isDigit())
        deciding = 12;
    else if (first == u'-' || first == u'+' || first == u'*')
        deciding = 2;
    const qsizetype lineEnd = markdownLineEnd(QStringView(source_), settled_);
    if (lineEnd < source_.size())
        deciding = std::min(deciding, lineEnd + 1 - settled_);
    return common >= settled_ + deciding;
}

// The tail is a table at the end of the text, which grew: its rows before the last were whole
// lines, and a table row's cells hold only what its line says, so they stay. The last row (it
// may have been cut short) and what follows are built again. False when the new text does not
// continue the table (the document is then incomplete).
bool MarkdownDocumentBuilder::buildTailKeepingRows() {
    QTextTable* table = growingTable_;
    growingTable_ = nullptr;
    const int keepRows = table->rows() - 1;
    if (keepRows < 1) {
        removeTail();
        buildTail();
        return true;
    }
    const int firstOfTail = firstTailPosition();
    std::erase_if(decorations_, [firstOfTail](const MarkdownDecoration& d) {
        return d.firstPosition >= firstOfTail;
    });
    std::erase_if(tables_, [firstOfTail](const MarkdownPlacedTable& t) {
        return t.firstPosition >= firstOfTail;
    });
    std::erase_if(overlongWords_, [firstOfTail](int position) { return position >= firstOfTail; });
    // The spans of the rows kept stay counted; the pass builds the others again.
    const int firstRebuilt = table->cellAt(keepRows, 0).firstPosition();
    std::erase_if(spans_, [firstRebuilt](int position) { return position >= firstRebuilt; });
    std::erase_if(textBlocks_, [firstRebuilt](int position) { return position >= firstRebuilt; });
    // The empty block after the table, where the pass goes on, stays; what follows it goes.
    QTextCursor cursor(document_);
    cursor.setPosition(table->lastPosition() + 1);
    cursor.movePosition(QTextCursor::End, QTextCursor::KeepAnchor);
    cursor.removeSelectedText();
    try {
        const MarkdownKeptTable kept{table, keepRows};
        buildTail(&kept);
    } catch (const MarkdownKeptTableMismatch&) {
        return false;
    }
    return true;
}

void MarkdownDocumentBuilder::rebuild(const QString& source) {
    ++fullBuilds_;
    startOver(source, false);
    {
        EditBlock edit(document_);
        buildTail();
    }
    built_ = true;
}

void MarkdownDocumentBuilder::startOver(const QString& source, bool plain) {
    built_ = false;
    plain_ = plain;
    growingTable_ = nullptr;
    lastChangeStart_ = 0;
    source_ = source;
    settled_ = 0;
    incremental_ = true;
    tail_ = {};
    decorations_.clear();
    tables_.clear();
    spans_.clear();
    textBlocks_.clear();
    overlongWords_.clear();
    plainLastBlock_ = 0;
    clearDocument();
}

void MarkdownDocumentBuilder::setPlainSource(const QString& source) {
    if (built_ && plain_ && source == source_)
        return;
    if (built_ && plain_ && source.size() > source_.size() &&
        QStringView(source).startsWith(source_)) {
        built_ = false;
        source_ = source;
    } else {
        startOver(source, true);
    }
    {
        EditBlock edit(document_);
        buildPlainLines();
    }
    built_ = true;
}

// The lines from the start of the last block on (all of them in a new document) go into blocks
// of up to kPlainBlockLines lines, joined by line separators.
void MarkdownDocumentBuilder::buildPlainLines() {
    QTextCursor cursor(document_);
    const int first = document_->lastBlock().position();
    cursor.setPosition(first);
    cursor.movePosition(QTextCursor::End, QTextCursor::KeepAnchor);
    cursor.removeSelectedText();
    cursor.setBlockFormat(QTextBlockFormat());
    QTextCharFormat format;
    format.setFont(style::font(kPlainPx));
    format.setForeground(theme::bodyText);
    cursor.setBlockCharFormat(format);
    std::erase_if(overlongWords_, [first](int position) { return position >= first; });
    lastChangeStart_ = first;

    QString block;
    int lines = 0;
    for (qsizetype at = plainLastBlock_;;) {
        const qsizetype newline = source_.indexOf(QLatin1Char('\n'), at);
        const qsizetype end = newline < 0 ? source_.size() : newline;
        if (lines == kPlainBlockLines) {
            cursor.insertText(block, format);
            cursor.insertBlock(QTextBlockFormat(), format);
            block.clear();
            lines = 0;
            plainLastBlock_ = at;
        }
        if (lines++ > 0)
            block += QChar::LineSeparator;
        appendPlainLine(block, QStringView(source_).mid(at, end - at));
        if (newline < 0)
            break;
        at = newline + 1;
    }
    cursor.insertText(block, format);
    noteOverlongWords(first);
    applyWrapMode();
}

void MarkdownDocumentBuilder::clearDocument() {
    document_->clear();
    document_->setUndoRedoEnabled(false);
    document_->setDocumentMargin(0);
    document_->setIndentWidth(style::listIndent);
    document_->setDefaultFont(style::font(style::paragraphPx));
    QTextOption option = document_->defaultTextOption();
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    document_->setDefaultTextOption(option);
    QTextCursor cursor(document_);
    cursor.setBlockFormat(collapsedBlockFormat());
}

void MarkdownDocumentBuilder::removeTail() {
    const int from = tail_.position;
    const int firstOfTail = firstTailPosition();
    decorations_.erase(std::remove_if(decorations_.begin(), decorations_.end(),
                                      [firstOfTail](const MarkdownDecoration& d) {
                                          return d.firstPosition >= firstOfTail;
                                      }),
                       decorations_.end());
    std::erase_if(tables_, [firstOfTail](const MarkdownPlacedTable& t) {
        return t.firstPosition >= firstOfTail;
    });
    std::erase_if(overlongWords_, [firstOfTail](int position) { return position >= firstOfTail; });
    std::erase_if(spans_, [firstOfTail](int position) { return position >= firstOfTail; });
    std::erase_if(textBlocks_, [firstOfTail](int position) { return position >= firstOfTail; });
    QTextCursor cursor(document_);
    cursor.setPosition(from);
    // Removing every block after a block from its start gives it the formats of the last one.
    const QTextBlock kept = cursor.block();
    const bool keepsFormats = !tail_.fresh && kept.position() == from;
    const QTextBlockFormat blockFormat = kept.blockFormat();
    const QTextCharFormat charFormat = kept.charFormat();
    cursor.movePosition(QTextCursor::End, QTextCursor::KeepAnchor);
    cursor.removeSelectedText();
    if (keepsFormats) {
        cursor.setBlockFormat(blockFormat);
        cursor.setBlockCharFormat(charFormat);
    }
}

void MarkdownDocumentBuilder::buildTail(const MarkdownKeptTable* kept) {
    if (buildHook())
        buildHook()();
    QByteArray text = source_.mid(settled_).toUtf8();
    const MarkdownSplitScan scan = scanMarkdownSplits(text);
    if (scan.hasReferenceDefinition) {
        // Blocks already built (the settled ones, a growing table's kept rows) may use the
        // definition: build everything, from now on.
        incremental_ = false;
        if (settled_ > 0 || kept) {
            settled_ = 0;
            lastChangeStart_ = 0;
            tail_ = {};
            removeTail();
            text = source_.toUtf8();
            kept = nullptr;
        }
    }
    parsedCharacters_ += text.size();
    const int from = firstTailPosition();
    const std::vector<MarkdownTopBlock> blocks =
        runMarkdownPass({document_, images_, &decorations_, &tables_, &spans_, &textBlocks_}, text,
                        tail_, kept ? *kept : MarkdownKeptTable{});
    noteOverlongWords(from);
    applyWrapMode();
    if (!incremental_)
        return;
    const MarkdownBlockStarts starts(blocks, text);
    for (auto it = scan.candidates.rbegin(); it != scan.candidates.rend(); ++it) {
        if (const auto block = starts.blockStartingAt(*it)) {
            settled_ += utf16LengthOfUtf8(text, *it);
            tail_ = blocks[*block].start;
            break;
        }
    }
    growingTable_ = nullptr;
    if (!blocks.empty() && blocks.back().table && blocks.back().start.position == tail_.position &&
        blocks.back().start.fresh == tail_.fresh)
        growingTable_ = blocks.back().table;
}

void MarkdownDocumentBuilder::noteOverlongWords(int from) {
    QTextBlock block = document_->findBlock(from);
    if (block.isValid() && block.position() < from)
        block = block.next(); // a settled block, checked when it was built
    for (; block.isValid(); block = block.next()) {
        if (holdsOverlongWord(block))
            overlongWords_.push_back(block.position());
    }
}

void MarkdownDocumentBuilder::applyWrapMode() {
    const QTextOption::WrapMode mode = overlongWords_.empty()
                                           ? QTextOption::WrapAtWordBoundaryOrAnywhere
                                           : QTextOption::WrapAnywhere;
    QTextOption option = document_->defaultTextOption();
    if (option.wrapMode() == mode)
        return;
    option.setWrapMode(mode);
    document_->setDefaultTextOption(option);
    lastChangeStart_ = 0; // every line may wrap elsewhere now
}

} // namespace torvane
