/*
 * Builds a QTextDocument from markdown bytes by driving md4c's callbacks through a BuildPass,
 * which starts from a saved TailState (cursor position, fresh, anyBlock, afterTable) and writes at
 * the cursor. As it goes, the pass fills the target's vectors: decorations (list markers, rules,
 * code boxes, quote rules), span start positions and text block positions. Tables are delegated to
 * MarkdownTableBuild, which may wait for a kept table. For each top-level block the pass also
 * records where its source text lies, and MarkdownBlockStarts uses those ranges to tell which
 * block begins on a given line. An error raised inside a callback is stored and rethrown only
 * after md_parse has returned.
 */
#include "workbench/message_body/markdown_build_pass.h"

#include "ui/theme.h"
#include "workbench/message_body/markdown_split_scan.h"
#include "workbench/message_body/markdown_table_build.h"

#include <QHash>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextTable>

#include <md4c.h>

#include <algorithm>
#include <exception>
#include <string>

namespace torvane {

// A fixed line height of 0 makes the block take no vertical space; run() ends every document with
// such a block.
QTextBlockFormat collapsedBlockFormat() {
    QTextBlockFormat format;
    format.setLineHeight(0, QTextBlockFormat::FixedHeight);
    return format;
}

namespace {

namespace style = markdown_style;

using TailState = MarkdownDocumentBuilder::TailState;

// MD_FLAG_NOHTML turns off both HTML blocks and HTML spans, so markup in the text is treated as
// ordinary text.
constexpr unsigned kParserFlags = MD_FLAG_TABLES | MD_FLAG_STRIKETHROUGH | MD_FLAG_TASKLISTS |
                                  MD_FLAG_PERMISSIVEAUTOLINKS | MD_FLAG_NOHTML;

// Accepts only the "&...;" shape of at least three characters; anything else, and any unknown
// name, comes back exactly as given. Example: "&#65;" gives name "#65", which parses as decimal 65
// and becomes "A"; "&#x2014;" is read as hex.
QString decodeEntity(QStringView entity) {
    if (entity.size() < 3 || !entity.startsWith(u'&') || !entity.endsWith(u';'))
        return entity.toString();
    const QStringView name = entity.mid(1, entity.size() - 2);
    if (name.startsWith(u'#')) {
        bool ok = false;
        uint code = 0;
        if (name.size() > 1 && (name[1] == u'x' || name[1] == u'X'))
            code = name.mid(2).toUInt(&ok, 16);
        else
            code = name.mid(1).toUInt(&ok, 10);
        // A number that does not parse, is zero, lies beyond Unicode, or falls in the surrogate
        // range becomes U+FFFD; for example "&#xD800;" gives U+FFFD.
        if (!ok || code == 0 || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF))
            code = 0xFFFD;
        const char32_t c = code;
        return QString::fromUcs4(&c, 1);
    }
    // The lookup is case-sensitive, so "&AMP;" is not found and stays as it was typed.
    static const QHash<QString, char32_t> named = {
        {QStringLiteral("amp"), U'&'},     {QStringLiteral("lt"), U'<'},
        {QStringLiteral("gt"), U'>'},      {QStringLiteral("quot"), U'"'},
        {QStringLiteral("apos"), U'\''},   {QStringLiteral("nbsp"), 0xA0},
        {QStringLiteral("copy"), 0xA9},    {QStringLiteral("reg"), 0xAE},
        {QStringLiteral("trade"), 0x2122}, {QStringLiteral("hellip"), 0x2026},
        {QStringLiteral("mdash"), 0x2014}, {QStringLiteral("ndash"), 0x2013},
        {QStringLiteral("lsquo"), 0x2018}, {QStringLiteral("rsquo"), 0x2019},
        {QStringLiteral("ldquo"), 0x201C}, {QStringLiteral("rdquo"), 0x201D},
        {QStringLiteral("middot"), 0xB7},  {QStringLiteral("times"), 0xD7},
        {QStringLiteral("divide"), 0xF7},  {QStringLiteral("deg"), 0xB0},
        {QStringLiteral("plusmn"), 0xB1},  {QStringLiteral("laquo"), 0xAB},
        {QStringLiteral("raquo"), 0xBB},   {QStringLiteral("bull"), 0x2022},
        {QStringLiteral("larr"), 0x2190},  {QStringLiteral("rarr"), 0x2192},
        {QStringLiteral("uarr"), 0x2191},  {QStringLiteral("darr"), 0x2193},
        {QStringLiteral("harr"), 0x2194},  {QStringLiteral("euro"), 0x20AC},
        {QStringLiteral("yen"), 0xA5},     {QStringLiteral("pound"), 0xA3},
        {QStringLiteral("cent"), 0xA2},    {QStringLiteral("sect"), 0xA7},
        {QStringLiteral("para"), 0xB6},    {QStringLiteral("le"), 0x2264},
        {QStringLiteral("ge"), 0x2265},    {QStringLiteral("ne"), 0x2260},
        {QStringLiteral("asymp"), 0x2248}, {QStringLiteral("infin"), 0x221E},
        {QStringLiteral("check"), 0x2713}, {QStringLiteral("ensp"), 0x2002},
        {QStringLiteral("emsp"), 0x2003},  {QStringLiteral("thinsp"), 0x2009},
        {QStringLiteral("zwj"), 0x200D},   {QStringLiteral("zwnj"), 0x200C},
        {QStringLiteral("shy"), 0xAD},     {QStringLiteral("minus"), 0x2212},
    };
    const auto it = named.find(name.toString());
    if (it == named.end())
        return entity.toString();
    const char32_t c = *it;
    return QString::fromUcs4(&c, 1);
}

// One md4c parse of text_, written into the target document at a cursor. The nested list, item and
// quote stacks and the open text block live here between callbacks.
class BuildPass {
public:
    // text_ is held by reference, so the bytes must outlive the pass; the target's vectors are
    // written through the pointers copied here.
    BuildPass(const MarkdownPassTarget& target, const QByteArray& text, TailState start,
              const MarkdownKeptTable& kept)
        : document_(target.document)
        , images_(target.images)
        , decorations_(target.decorations)
        , spans_(target.spans)
        , textBlocks_(target.textBlocks)
        , text_(text)
        , cursor_(target.document)
        , fresh_(start.fresh)
        , anyBlock_(start.anyBlock)
        , afterTable_(start.afterTable)
        , table_(target, kept) {
        // Building resumes at the saved position, with the saved fresh/anyBlock/afterTable flags,
        // so the new blocks follow the content already there.
        cursor_.setPosition(start.position);
    }

    // Checks run in this order: a stored callback failure is rethrown first, so the caller sees
    // its own type rather than the parser's code. Next, a kept table that was never matched means
    // the text did not reproduce it. Last, an implicit text block still open is closed.
    void run() {
        MD_PARSER parser{};
        parser.abi_version = 0;
        parser.flags = kParserFlags;
        parser.enter_block = &BuildPass::onEnterBlock;
        parser.leave_block = &BuildPass::onLeaveBlock;
        parser.enter_span = &BuildPass::onEnterSpan;
        parser.leave_span = &BuildPass::onLeaveSpan;
        parser.text = &BuildPass::onText;
        // When a callback returns 1, md4c stops and md_parse returns nonzero, which is why
        // failure_ is tested before the result.
        const int result = md_parse(text_.constData(), MD_SIZE(text_.size()), &parser, this);
        if (failure_)
            std::rethrow_exception(failure_);
        if (result != 0)
            throw MarkdownRenderError("markdown parser failed with code " + std::to_string(result));
        if (table_.waitsForKeptTable())
            throw MarkdownKeptTableMismatch();
        endImplicitBlock();
        // The document ends with an empty block of no height.
        if (fresh_) {
            cursor_.setBlockFormat(collapsedBlockFormat());
            cursor_.setBlockCharFormat(QTextCharFormat());
        } else {
            cursor_.insertBlock(collapsedBlockFormat(), QTextCharFormat());
        }
    }

    // One entry per top-level block (depth 2), in source order; runMarkdownPass moves them out to
    // the caller.
    std::vector<MarkdownTopBlock> blocks;

private:
    // next is the number the next ordered item shows and is then incremented; delimiter is '.' or
    // ')'.
    struct ListContext {
        bool ordered = false;
        unsigned next = 1;
        char delimiter = '.';
    };
    // A marker stays pending until the first block or table of the item is placed; notePlaced then
    // emits it as a ListMarker at contentX.
    struct ItemContext {
        bool markerPending = true;
        qreal contentX = 0;
        QString marker;
    };
    // x is the content x outside the quote, where its rule is drawn; firstPosition stays -1 until
    // something is placed inside the quote.
    struct QuoteContext {
        qreal x = 0;
        int firstPosition = -1;
        qreal topPad = 0;
    };

    // md4c is C: nothing may be thrown through it. A failure is kept, the parse stopped.
    template <typename F> static int guarded(void* self, F&& step) {
        // self is the user pointer that run() passed to md_parse.
        auto* pass = static_cast<BuildPass*>(self);
        // md4c 0.4.8 goes on with the blocks after a callback failed: each would fail again.
        if (pass->failure_)
            return 1;
        try {
            step(*pass);
            return 0;
        } catch (...) {
            // The first failure is kept for run() to rethrow; every later callback returns 1 at
            // once.
            pass->failure_ = std::current_exception();
            return 1;
        }
    }
    // Static trampolines for md4c's C callbacks: each one routes through guarded(), so no
    // exception crosses md4c.
    static int onEnterBlock(MD_BLOCKTYPE type, void* detail, void* self) {
        return guarded(self, [&](BuildPass& pass) { pass.enterBlock(type, detail); });
    }
    static int onLeaveBlock(MD_BLOCKTYPE type, void* detail, void* self) {
        return guarded(self, [&](BuildPass& pass) { pass.leaveBlock(type, detail); });
    }
    static int onEnterSpan(MD_SPANTYPE type, void* detail, void* self) {
        return guarded(self, [&](BuildPass& pass) { pass.enterSpan(type, detail); });
    }
    static int onLeaveSpan(MD_SPANTYPE type, void*, void* self) {
        return guarded(self, [&](BuildPass& pass) { pass.leaveSpan(type); });
    }
    static int onText(MD_TEXTTYPE type, const MD_CHAR* text, MD_SIZE size, void* self) {
        return guarded(self, [&](BuildPass& pass) { pass.addText(type, text, size); });
    }

    // Records where source text of the current top-level block lies (md4c hands out pointers
    // into the source, except for texts of its own such as line breaks in code).
    void noteSource(const char* text, qsizetype size) {
        // Only text inside a top-level block is noted; depth 1 is the document itself.
        if (blocks.empty() || depth_ < 2 || size <= 0)
            return;
        const char* begin = text_.constData();
        // Pointers outside the source buffer belong to md4c's own strings and are ignored.
        if (text < begin || text >= begin + text_.size())
            return;
        const qsizetype offset = text - begin;
        MarkdownTopBlock& block = blocks.back();
        // At the block's first noted text, the count of blocks and tables already placed in it is
        // saved; blockStartingAt refuses blocks where this exceeds one.
        if (block.firstText < 0)
            block.placedUpToText = placedInBlock_;
        if (block.firstText < 0 || offset < block.firstText)
            block.firstText = offset;
        // lastText is inclusive: four bytes at offset 10 give 13.
        block.lastText = std::max(block.lastText, offset + size - 1);
    }

    // md4c cuts an attribute into typed pieces: entities are decoded and NUL becomes U+FFFD. For
    // example, href "a&amp;b" has the pieces "a", "&amp;", "b" and yields "a&b". Without piece
    // tables the raw UTF-8 is used.
    QString attributeText(const MD_ATTRIBUTE& attribute) {
        noteSource(attribute.text, attribute.size);
        QString out;
        if (!attribute.substr_offsets || !attribute.substr_types)
            return QString::fromUtf8(attribute.text, attribute.size);
        // The offsets list ends with an entry equal to size; each piece runs from its own offset
        // to the next one.
        for (int i = 0; attribute.substr_offsets[i] < attribute.size; ++i) {
            const MD_OFFSET from = attribute.substr_offsets[i];
            const MD_OFFSET to = attribute.substr_offsets[i + 1];
            const QString piece = QString::fromUtf8(attribute.text + from, to - from);
            switch (attribute.substr_types[i]) {
            case MD_TEXT_ENTITY:
                out += decodeEntity(piece);
                break;
            case MD_TEXT_NULLCHAR:
                out += QChar(0xFFFD);
                break;
            default:
                out += piece;
                break;
            }
        }
        return out;
    }

    // Each open quote adds its rule width plus left padding, and each open list adds one
    // listIndent. One quote inside two lists gives (quoteRuleWidth + quotePaddingLeft) + 2 *
    // listIndent.
    qreal contentX() const {
        return qreal(quotes_.size()) * (style::quoteRuleWidth + style::quotePaddingLeft) +
               qreal(lists_.size()) * style::listIndent;
    }

    // Margins of a block inside the open quotes and list items.
    QTextBlockFormat containerFormat() const {
        // Lists become Qt indent levels; quotes become explicit left margins plus one quotePadding
        // of right margin each.
        QTextBlockFormat format;
        format.setLeftMargin(qreal(quotes_.size()) *
                             (style::quoteRuleWidth + style::quotePaddingLeft));
        format.setRightMargin(qreal(quotes_.size()) * style::quotePadding);
        format.setIndent(int(lists_.size()));
        return format;
    }

    // Text inside any quote is italic and takes the quote colour.
    QTextCharFormat baseCharFormat() const {
        QTextCharFormat format;
        format.setFont(style::font(style::paragraphPx));
        format.setForeground(theme::markdown::text);
        if (!quotes_.empty()) {
            format.setFontItalic(true);
            format.setForeground(theme::markdown::quoteText);
        }
        return format;
    }

    // No block spacing is added before the first block of the document. Each quote entered but
    // still empty adds one padding: two nested quotes opened before a paragraph give blockSpacing
    // + 2 * quotePadding.
    qreal leadingSpace() const {
        return (anyBlock_ ? style::blockSpacing : 0) + pendingQuotes_ * style::quotePadding;
    }

    // The limit is checked before anything is written, so a MarkdownTooLarge leaves no partly
    // placed block behind.
    void placeBlock(QTextBlockFormat format, const QTextCharFormat& charFormat) {
        if (qsizetype(textBlocks_->size()) >= markdown_limits::maxDocumentBlocks)
            throw MarkdownTooLarge("more than " +
                                   std::to_string(markdown_limits::maxDocumentBlocks) + " blocks");
        // The format's own top margin is kept, and the leading space is added on top of it.
        qreal top = format.topMargin() + leadingSpace();
        // Qt lays the block right after a table out at the table's bottom margin (which holds
        // the gap), leaving out the block's own top margin: a block with padding above its
        // text (a code box's) is placed after the empty block there, where its margin counts.
        if (fresh_ && afterTable_ && format.topMargin() > 0) {
            // The fresh empty block after the table is left in place, and a new block is inserted
            // after it, so block spacing is dropped there and only the quote padding is added.
            fresh_ = false;
            top = format.topMargin() + pendingQuotes_ * style::quotePadding;
        }
        format.setTopMargin(top);
        // A fresh block takes the format in place; otherwise a new block is inserted after the
        // cursor.
        if (fresh_) {
            cursor_.setBlockFormat(format);
            cursor_.setBlockCharFormat(charFormat);
            fresh_ = false;
        } else {
            cursor_.insertBlock(format, charFormat);
        }
        afterTable_ = false;
        // The position is recorded only after the block has been placed, and notePlaced then
        // settles the pending quotes and markers on it.
        textBlocks_->push_back(cursor_.block().position());
        notePlaced(cursor_.block().position(), nullptr);
    }

    // Called once for each block or table placed. Pending quotes are the innermost ones and are
    // visited outer first, so the outer one gets the most padding: with two pending, the outer
    // gets 2 * quotePadding and the inner 1 * quotePadding.
    void notePlaced(int position, QTextTable* table) {
        ++placedInBlock_;
        int pads = pendingQuotes_;
        for (QuoteContext& quote : quotes_) {
            if (quote.firstPosition < 0) {
                quote.firstPosition = position;
                quote.topPad = pads-- * style::quotePadding;
            }
        }
        pendingQuotes_ = 0;
        // Every item still waiting for content gets its marker on this same position, so nested
        // items opened together share one line.
        for (ItemContext& item : items_) {
            if (!item.markerPending)
                continue;
            MarkdownDecoration marker;
            marker.kind = MarkdownDecoration::Kind::ListMarker;
            marker.firstPosition = marker.lastPosition = position;
            marker.x = item.contentX;
            marker.marker = item.marker;
            decorations_->push_back(marker);
            item.markerPending = false;
        }
        anyBlock_ = true;
        // Quotes that close after this block start counting their bottom padding from zero again.
        trailingQuotePads_ = 0;
        lastPosition_ = position;
        lastTable_ = table;
    }

    // Text straight inside a list item (a tight list) gets a paragraph of its own.
    void ensureTextBlock() {
        // The block opened here is marked implicit, so it ends when another block starts, when its
        // item or list ends, or at the end of run().
        if (inTextBlock_)
            return;
        placeBlock(containerFormat(), baseCharFormat());
        charStack_.push_back(baseCharFormat());
        inTextBlock_ = true;
        implicitBlock_ = true;
    }
    void endImplicitBlock() {
        // Only implicit blocks end here; paragraph and heading blocks end when md4c leaves them.
        if (inTextBlock_ && implicitBlock_)
            closeTextBlock();
    }
    void endTextBlock() {
        if (inTextBlock_)
            closeTextBlock();
    }
    // charStack_ holds the open text block's format and those of its spans. md4c 0.4.8 does not
    // always balance its spans ("[](**)*" leaves an emphasis it never entered, "**[](**)*a**"
    // enters one it never leaves): a leave never takes the block's own format, and the end of
    // the block drops whatever is left.
    void closeTextBlock() {
        charStack_.clear();
        // The skip counters are reset as well, so a span md4c left open cannot hide the next
        // block's text.
        skippedSpans_ = 0;
        imageDepth_ = 0;
        inTextBlock_ = false;
        implicitBlock_ = false;
    }

    void enterBlock(MD_BLOCKTYPE type, void* detail) {
        // The document block is depth 1, so depth 2 marks a top-level block. Every block kind that
        // places content first ends an implicit text block, so a tight item's text does not run
        // into what follows it.
        ++depth_;
        if (depth_ == 2)
            beginTopBlock(type, detail);
        switch (type) {
        case MD_BLOCK_DOC:
            break;
        case MD_BLOCK_QUOTE:
            endImplicitBlock();
            // The quote's rule x is taken before the quote is pushed; pendingQuotes_ counts it
            // until something is placed inside.
            quotes_.push_back({contentX(), -1, 0});
            ++pendingQuotes_;
            break;
        case MD_BLOCK_UL:
            endImplicitBlock();
            lists_.push_back({false, 1, '.'});
            break;
        case MD_BLOCK_OL: {
            endImplicitBlock();
            const auto* ol = static_cast<MD_BLOCK_OL_DETAIL*>(detail);
            // Any delimiter other than ')' is shown as '.'.
            lists_.push_back({true, ol->start, ol->mark_delimiter == ')' ? ')' : '.'});
            break;
        }
        case MD_BLOCK_LI:
            endImplicitBlock();
            enterListItem(*static_cast<MD_BLOCK_LI_DETAIL*>(detail));
            break;
        case MD_BLOCK_HR:
            endImplicitBlock();
            placeRule();
            break;
        case MD_BLOCK_H:
            endImplicitBlock();
            placeHeading(int(static_cast<MD_BLOCK_H_DETAIL*>(detail)->level));
            break;
        case MD_BLOCK_CODE:
        case MD_BLOCK_HTML:
            endImplicitBlock();
            placeCode();
            break;
        case MD_BLOCK_P:
            endImplicitBlock();
            placeBlock(containerFormat(), baseCharFormat());
            charStack_.push_back(baseCharFormat());
            inTextBlock_ = true;
            break;
        case MD_BLOCK_TABLE:
            endImplicitBlock();
            placeTable(*static_cast<MD_BLOCK_TABLE_DETAIL*>(detail));
            break;
        case MD_BLOCK_THEAD:
            // Head and body only switch the cell styling; rows and cells are handled by table_.
            table_.setInHead(true);
            break;
        case MD_BLOCK_TBODY:
            table_.setInHead(false);
            break;
        case MD_BLOCK_TR:
            table_.enterRow();
            break;
        case MD_BLOCK_TH:
        case MD_BLOCK_TD:
            enterCell(static_cast<MD_BLOCK_TD_DETAIL*>(detail)->align);
            break;
        }
    }

    // A top-level block begins: where, for the builder's settling of streamed text.
    void beginTopBlock(MD_BLOCKTYPE type, void* detail) {
        // While a kept table is awaited, the first top-level block must be a table, or the pass
        // stops with a mismatch.
        if (table_.waitsForKeptTable() && type != MD_BLOCK_TABLE)
            throw MarkdownKeptTableMismatch();
        MarkdownTopBlock block;
        // The saved tail state lets a later pass resume exactly where this block began.
        block.start = {cursor_.position(), fresh_, anyBlock_, afterTable_};
        // fence_char is nonzero for fenced code and zero for indented code.
        block.fencedCode =
            type == MD_BLOCK_CODE && static_cast<MD_BLOCK_CODE_DETAIL*>(detail)->fence_char;
        blocks.push_back(block);
        placedInBlock_ = 0;
    }

    void enterListItem(const MD_BLOCK_LI_DETAIL& li) {
        // The marker depends on the item kind. Task items show ☑ for 'x' or 'X' and ☐ otherwise.
        // Ordered items show the list's next number and bump it, so start 3 with ')' gives "3)"
        // and then "4)". Bullets go by list depth: • at depth 1, ◦ at depth 2, ▪ at depth 3 or
        // more.
        ItemContext item;
        item.contentX = contentX();
        if (li.is_task) {
            item.marker = (li.task_mark == 'x' || li.task_mark == 'X') ? QStringLiteral("☑")
                                                                       : QStringLiteral("☐");
        } else if (!lists_.empty() && lists_.back().ordered) {
            item.marker =
                QString::number(lists_.back().next++) + QLatin1Char(lists_.back().delimiter);
        } else {
            static const QString bullets[] = {QStringLiteral("•"), QStringLiteral("◦"),
                                              QStringLiteral("▪")};
            item.marker = bullets[std::min<size_t>(lists_.size(), 3) - 1];
        }
        items_.push_back(item);
    }

    void placeRule() {
        // An empty line of a tiny font: as high as the painted rule. (A fixed line height
        // would do, but Qt misplaces such a block right after a table.)
        QTextCharFormat tiny;
        tiny.setProperty(QTextFormat::FontPixelSize, 4);
        placeBlock(containerFormat(), tiny);
        MarkdownDecoration rule;
        rule.kind = MarkdownDecoration::Kind::Rule;
        // The Rule decoration marks the block so the view can draw the rule over the empty line.
        rule.firstPosition = rule.lastPosition = cursor_.block().position();
        decorations_->push_back(rule);
    }

    void placeHeading(int level) {
        // The heading's format goes onto charStack_ as its base, so spans inside the heading build
        // on it.
        const qreal px = style::headingPx(level);
        QTextBlockFormat format = containerFormat();
        format.setHeadingLevel(level);
        format.setLineHeight(px * style::headingLineHeight, QTextBlockFormat::MinimumHeight);
        QTextCharFormat charFormat;
        charFormat.setFont(style::font(px, style::headingWeight(level)));
        charFormat.setForeground(theme::markdown::heading);
        placeBlock(format, charFormat);
        charStack_.push_back(charFormat);
        inTextBlock_ = true;
    }

    void placeCode() {
        // Code is gathered in code_ while md4c reports it and is inserted as one run when the
        // block is left; the CodeBox decoration marks the block for the box drawn around it.
        QTextBlockFormat format = containerFormat();
        format.setLeftMargin(format.leftMargin() + style::codePaddingH);
        format.setRightMargin(format.rightMargin() + style::codePaddingH);
        format.setTopMargin(style::codePaddingV);
        // placeBlock adds the leading space to this top margin.
        format.setBottomMargin(style::codePaddingV);
        format.setProperty(kCodeBlockProperty, true);
        placeBlock(format, codeCharFormat(false));
        MarkdownDecoration box;
        box.kind = MarkdownDecoration::Kind::CodeBox;
        box.firstPosition = box.lastPosition = cursor_.block().position();
        decorations_->push_back(box);
        inCode_ = true;
        code_.clear();
    }

    void placeTable(const MD_BLOCK_TABLE_DETAIL& detail) {
        // The call passes whether the table is top-level, whether it is the first top-level block
        // of this pass, the leading space, the content x and the quote padding. A null result
        // means no table was placed, so nothing is noted.
        QTextTable* table = table_.begin(detail, cursor_, fresh_, afterTable_,
                                         {depth_ == 2, blocks.size() == 1, leadingSpace(),
                                          contentX(), qreal(quotes_.size()) * style::quotePadding});
        if (!table)
            return;
        if (depth_ == 2)
            blocks.back().table = table;
        // A table counts as placed content, so pending quotes and list markers attach to its first
        // position.
        notePlaced(table->firstPosition(), table);
        table_.placed();
    }

    void enterCell(MD_ALIGN align) {
        // When table_ builds no cell, nothing is pushed, and textAllowed() then drops the cell's
        // text.
        if (!table_.enterCell(align, cursor_))
            return;
        // The cell's own format (its padding) is the char format at its start: keep it.
        QTextCharFormat charFormat = baseCharFormat();
        if (table_.inHead()) {
            charFormat.setFontWeight(QFont::DemiBold);
            charFormat.setForeground(theme::markdown::tableHead);
        }
        charStack_.push_back(charFormat);
        inTextBlock_ = true;
    }

    void leaveBlock(MD_BLOCKTYPE type, void*) {
        switch (type) {
        case MD_BLOCK_P:
        case MD_BLOCK_H:
            endTextBlock();
            break;
        case MD_BLOCK_CODE:
        case MD_BLOCK_HTML: {
            // A trailing newline is dropped, CRs are removed, and the remaining newlines become
            // line separators, so all the code stays in one boxed block: "a\r\nb\n" becomes "a", a
            // line separator, "b".
            QString code = code_;
            if (code.endsWith(QLatin1Char('\n')))
                code.chop(1);
            code.remove(QLatin1Char('\r'));
            code.replace(QLatin1Char('\n'), QChar::LineSeparator);
            if (!code.isEmpty())
                cursor_.insertText(code, codeCharFormat(false));
            inCode_ = false;
            code_.clear();
            break;
        }
        case MD_BLOCK_TH:
        case MD_BLOCK_TD:
            // A built cell closes its text block, which also clears the span stack and skip
            // counters.
            if (table_.leaveCell()) {
                closeTextBlock();
            } else {
                // A cell not built (of a kept row) still ends the spans the parser left open in
                // it, as closing a built one does.
                skippedSpans_ = 0;
                imageDepth_ = 0;
            }
            break;
        case MD_BLOCK_TABLE:
            // When end() reports true, the cursor stands on a fresh block after the table; the
            // next placeBlock reuses it under the after-table rule.
            if (table_.end(cursor_)) {
                fresh_ = true;
                afterTable_ = true;
            }
            break;
        case MD_BLOCK_LI:
            endImplicitBlock();
            // An empty item still shows its marker.
            if (!items_.empty() && items_.back().markerPending)
                placeBlock(containerFormat(), baseCharFormat());
            if (!items_.empty())
                items_.pop_back();
            break;
        case MD_BLOCK_UL:
        case MD_BLOCK_OL:
            endImplicitBlock();
            if (!lists_.empty())
                lists_.pop_back();
            break;
        case MD_BLOCK_QUOTE:
            endImplicitBlock();
            endQuote();
            break;
        default:
            break;
        }
        // depth_ drops only after the block's own handling, which still sees the depth it had
        // while the block was open.
        --depth_;
    }

    // A quote that received content adds a quotePadding below its last block or table and records
    // a QuoteRule from its first to its last position. trailingQuotePads_ counts quotes ending
    // together on the same last content: the inner one gets bottomPad 1 * quotePadding, the outer
    // 2 * quotePadding.
    void endQuote() {
        if (quotes_.empty())
            return;
        const QuoteContext quote = quotes_.back();
        quotes_.pop_back();
        if (quote.firstPosition < 0) { // nothing inside: nothing to show
            --pendingQuotes_;
            return;
        }
        ++trailingQuotePads_;
        // The padding goes into the last table's bottom margin when the quote ends with a table,
        // and into the last block's bottom margin otherwise.
        if (lastTable_) {
            QTextTableFormat format = lastTable_->format();
            format.setBottomMargin(format.bottomMargin() + style::quotePadding);
            lastTable_->setFormat(format);
        } else {
            QTextCursor cursor(document_->findBlock(lastPosition_));
            QTextBlockFormat format = cursor.blockFormat();
            format.setBottomMargin(format.bottomMargin() + style::quotePadding);
            cursor.setBlockFormat(format);
        }
        MarkdownDecoration rule;
        rule.kind = MarkdownDecoration::Kind::QuoteRule;
        rule.firstPosition = quote.firstPosition;
        rule.lastPosition = lastPosition_;
        rule.endsWithTable = lastTable_ != nullptr;
        rule.x = quote.x;
        rule.topPad = quote.topPad;
        rule.bottomPad = trailingQuotePads_ * style::quotePadding;
        decorations_->push_back(rule);
    }

    // Block code uses the code font without a background, since its box is drawn as a decoration;
    // inline code also gets the code background.
    QTextCharFormat codeCharFormat(bool inlineCode) const {
        QTextCharFormat format;
        format.setFont(style::font(style::codePx, QFont::Normal, true));
        format.setForeground(theme::markdown::codeText);
        if (inlineCode)
            format.setBackground(theme::markdown::codeBackground);
        return format;
    }

    bool textAllowed() const { return table_.textAllowed(); }

    void enterSpan(MD_SPANTYPE type, void* detail) {
        // imageDepth_ counts nested images, and everything inside their alternative text is
        // skipped; spans inside code or unbuilt cells are counted in skippedSpans_ so that their
        // leaves pair up.
        if (imageDepth_ > 0) { // inside an image's alternative text, which is not shown
            if (type == MD_SPAN_IMG)
                ++imageDepth_;
            return;
        }
        if (inCode_ || !textAllowed()) {
            if (type == MD_SPAN_IMG)
                ++imageDepth_;
            else
                ++skippedSpans_;
            return;
        }
        ensureTextBlock();
        QTextCharFormat format = charStack_.back();
        // Beyond the span limit, the current format is pushed unchanged and no position is
        // recorded, so the matching leave still pops one entry.
        if (type != MD_SPAN_IMG && qsizetype(spans_->size()) >= markdown_limits::maxDocumentSpans) {
            charStack_.push_back(format);
            return;
        }
        // spans_ receives the start position of every styled span except images.
        if (type != MD_SPAN_IMG)
            spans_->push_back(cursor_.position());
        switch (type) {
        case MD_SPAN_EM:
            format.setFontItalic(true);
            break;
        case MD_SPAN_STRONG:
            format.setFontWeight(QFont::Bold);
            break;
        case MD_SPAN_DEL:
            format.setFontStrikeOut(true);
            break;
        case MD_SPAN_U:
            format.setFontUnderline(true);
            break;
        case MD_SPAN_CODE: {
            const QTextCharFormat code = codeCharFormat(true);
            // Only the code font's family, pitch and size are copied, so bold or italic from outer
            // spans survive. Whichever of pixel or point size the code font carries is set, and
            // the other is cleared so that two sizes cannot conflict.
            format.setFontFamilies(code.fontFamilies().toStringList());
            format.setFontFixedPitch(true);
            format.setFontStyleHint(QFont::Monospace);
            if (code.hasProperty(QTextFormat::FontPixelSize)) {
                format.setProperty(QTextFormat::FontPixelSize,
                                   code.property(QTextFormat::FontPixelSize));
                format.clearProperty(QTextFormat::FontPointSize);
            } else {
                format.setFontPointSize(code.fontPointSize());
                format.clearProperty(QTextFormat::FontPixelSize);
            }
            format.setForeground(theme::markdown::codeText);
            format.setBackground(theme::markdown::codeBackground);
            break;
        }
        case MD_SPAN_A: {
            const auto* a = static_cast<MD_SPAN_A_DETAIL*>(detail);
            // Shown as a link; the view never follows it.
            format.setAnchor(true);
            format.setAnchorHref(attributeText(a->href));
            format.setForeground(theme::markdown::link);
            format.setFontUnderline(true);
            break;
        }
        case MD_SPAN_IMG: {
            const auto* img = static_cast<MD_SPAN_IMG_DETAIL*>(detail);
            // The image goes in at the cursor right away; its alternative text is skipped until
            // the matching leave brings imageDepth_ back to zero.
            insertImage(attributeText(img->src));
            ++imageDepth_;
            return;
        }
        default:
            break;
        }
        charStack_.push_back(format);
    }

    void leaveSpan(MD_SPANTYPE type) {
        // Leaves are matched in the same order as enterSpan counted them: image alternative text
        // first, then skipped spans, then styled spans.
        if (imageDepth_ > 0) {
            if (type == MD_SPAN_IMG)
                --imageDepth_;
            return;
        }
        if (skippedSpans_ > 0) {
            --skippedSpans_;
            return;
        }
        if (charStack_.size() > 1)
            charStack_.pop_back();
    }

    void insertImage(const QString& source) {
        QTextCharFormat format;
        format.setObjectType(kInlineImageObject);
        // The registry's id for the source travels as a property of the object character; it is -1
        // when there is no registry.
        format.setProperty(kInlineImageIdProperty, images_ ? images_->registerImage(source) : -1);
        format.setVerticalAlignment(QTextCharFormat::AlignBottom);
        // A picture of no size must not leave a line of text height behind.
        format.setProperty(QTextFormat::FontPixelSize, 1);
        cursor_.insertText(QString(QChar::ObjectReplacementCharacter), format);
    }

    void addText(MD_TEXTTYPE type, const MD_CHAR* text, MD_SIZE size) {
        // The block the text goes into is placed before its source is noted, which counts it.
        if (imageDepth_ == 0 && !inCode_ && textAllowed())
            ensureTextBlock();
        // Text that is not shown, such as alternative text or code, is still noted, so the block's
        // source range covers it.
        noteSource(text, qsizetype(size));
        if (imageDepth_ > 0)
            return;
        QString piece;
        switch (type) {
        case MD_TEXT_NULLCHAR:
            piece = QChar(0xFFFD);
            break;
        case MD_TEXT_BR:
            piece = QChar::LineSeparator;
            break;
        case MD_TEXT_SOFTBR:
            piece = QStringLiteral(" ");
            break;
        case MD_TEXT_ENTITY:
            piece = decodeEntity(QString::fromUtf8(text, qsizetype(size)));
            break;
        default:
            piece = QString::fromUtf8(text, qsizetype(size));
            break;
        }
        if (inCode_) {
            code_ += piece;
            return;
        }
        if (!textAllowed())
            return;
        // Inline text stays on one line: newlines, CRs and paragraph separators become spaces.
        for (QChar& c : piece) {
            if (c == QLatin1Char('\n') || c == QLatin1Char('\r') || c == QChar::ParagraphSeparator)
                c = QLatin1Char(' ');
        }
        ensureTextBlock();
        cursor_.insertText(piece, charStack_.back());
    }

    QTextDocument* document_;
    MarkdownImageRegistry* images_;
    std::vector<MarkdownDecoration>* decorations_;
    std::vector<int>* spans_;
    std::vector<int>* textBlocks_;
    const QByteArray& text_;
    QTextCursor cursor_;
    // The block at the cursor is empty and may take the next block's format instead of inserting a
    // new one.
    bool fresh_;
    bool anyBlock_;
    bool afterTable_; // the fresh block stands right after a table
    MarkdownTableBuild table_;
    // The first exception thrown inside a callback, rethrown by run().
    std::exception_ptr failure_;

    int depth_ = 0;
    int placedInBlock_ = 0; // blocks and tables placed in the current top-level block
    std::vector<ListContext> lists_;
    std::vector<ItemContext> items_;
    std::vector<QuoteContext> quotes_;
    // Quotes entered with nothing placed in them yet; leadingSpace() and notePlaced() turn them
    // into top padding.
    int pendingQuotes_ = 0;
    // Quotes that have ended since the last placement; it sets each closing quote's bottom pad.
    int trailingQuotePads_ = 0;
    // The position of the last placed block or table, and that table if it was one; endQuote pads
    // it and ends its rule there.
    int lastPosition_ = 0;
    QTextTable* lastTable_ = nullptr;

    bool inTextBlock_ = false;
    bool implicitBlock_ = false;
    std::vector<QTextCharFormat> charStack_;
    // Nesting of images whose alternative text is being skipped.
    int imageDepth_ = 0;
    // Spans entered inside code or unbuilt cells, whose leaves must be ignored.
    int skippedSpans_ = 0;
    bool inCode_ = false;
    // Text of the open code block, inserted when the block is left.
    QString code_;
};

} // namespace

// Only blocks with noted source text are indexed. Running maxima of firstText and lastText never
// decrease, so they can be binary searched: firstText values 0, 40, 20 give maxFirst 0, 40, 40.
MarkdownBlockStarts::MarkdownBlockStarts(const std::vector<MarkdownTopBlock>& blocks,
                                         const QByteArray& text)
    : blocks_(blocks)
    , text_(text) {
    for (size_t j = 0; j < blocks.size(); ++j) {
        if (blocks[j].firstText < 0)
            continue;
        withText_.push_back(j);
        maxFirst_.push_back(std::max(maxFirst_.empty() ? blocks[j].firstText : maxFirst_.back(),
                                     blocks[j].firstText));
        maxLast_.push_back(
            std::max(maxLast_.empty() ? blocks[j].lastText : maxLast_.back(), blocks[j].lastText));
    }
}

// Answers only when the block that starts on the line beginning at split is certain; any doubt
// gives nullopt.
std::optional<size_t> MarkdownBlockStarts::blockStartingAt(qsizetype split) const {
    const qsizetype lineEnd = markdownLineEnd(text_, split);
    // The first block with text from the line on: where the running maximum reaches the line.
    const auto k =
        size_t(std::lower_bound(maxFirst_.begin(), maxFirst_.end(), split) - maxFirst_.begin());
    if (k == withText_.size())
        return std::nullopt;
    // Any earlier block whose text reaches split overlaps the line, so no block can be said to
    // start there.
    if (k > 0 && maxLast_[k - 1] >= split)
        return std::nullopt; // an earlier block reaches past the line
    const size_t j = withText_[k];
    // A block without text just before could sit on either side of the line.
    if (j > 0 && blocks_[j - 1].firstText < 0)
        return std::nullopt;
    const MarkdownTopBlock& block = blocks_[j];
    // A block whose first text went into another than the first block it placed (an empty list
    // item came before) may have begun on a line before, which had no text to show it.
    if (block.placedUpToText > 1)
        return std::nullopt;
    // A fenced block must start at a fence character, and its first text lies on a later line than
    // the fence. Any other block must have its first text on the line itself.
    if (block.fencedCode) {
        if ((text_[split] != '`' && text_[split] != '~') || block.firstText < lineEnd)
            return std::nullopt;
    } else if (block.firstText >= lineEnd) {
        return std::nullopt;
    }
    return j;
}

// Any failure of run() propagates to the caller, and the target's document and vectors may by then
// hold what was placed before it.
std::vector<MarkdownTopBlock> runMarkdownPass(const MarkdownPassTarget& target,
                                              const QByteArray& text, TailState start,
                                              const MarkdownKeptTable& kept) {
    BuildPass pass(target, text, start, kept);
    pass.run();
    return std::move(pass.blocks);
}

} // namespace torvane
