/*
 * Shows a markdown message in a QTextDocument that the widget lays out, paints and lets the user
 * select in itself. Sources go to builder_, which reports where its rebuilt part starts. From that
 * point down the view drops its cached geometry (table grids, drawn picture rectangles, preferred
 * width) and repaints only that part. Pictures are object characters whose id indexes imageSlots_.
 * InlineImageHandler passes the layout's size and draw calls to objectSize() and drawImage(), and
 * the remote loader's and picture cache's signals make the view lay out or repaint again. Painting
 * draws the decorations first, then the band of text with any selection.
 */
#include "workbench/message_body/markdown_view.h"

#include "ui/theme.h"
#include "workbench/message_body/active_selection.h"
#include "workbench/message_body/document_band.h"
#include "workbench/message_body/image_preview_dialog.h"
#include "workbench/message_body/picture_cache.h"
#include "workbench/message_body/remote_image_loader.h"
#include "workbench/message_body/streaming_picture.h"

#include <QAbstractTextDocumentLayout>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QPainterPath>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextLayout>
#include <QTextTable>

#include <algorithm>
#include <cmath>

namespace torvane {

namespace style = markdown_style;

// Sizes and draws the picture objects of the document for its view.
class InlineImageHandler : public QObject, public QTextObjectInterface {
    Q_OBJECT
    Q_INTERFACES(QTextObjectInterface)
public:
    // Parented to the view, so it goes with it; the view's destructor removes the document before
    // that, because the document's layout calls it.
    explicit InlineImageHandler(MarkdownView* view)
        : QObject(view)
        , view_(view) {}

    QSizeF intrinsicSize(QTextDocument*, int, const QTextFormat& format) override {
        // The object's id property picks the image slot.
        return view_->objectSize(format.intProperty(kInlineImageIdProperty));
    }
    void drawObject(QPainter* painter, const QRectF& rect, QTextDocument*, int position,
                    const QTextFormat& format) override {
        view_->drawImage(painter, rect, position, format.intProperty(kInlineImageIdProperty));
    }

private:
    MarkdownView* view_;
};

namespace {

// Where a block's lines are drawn: QTextLayout line positions are relative to this point.
QPointF layoutOrigin(const QTextDocument* document, const QTextBlock& block) {
    const QRectF bounds = document->documentLayout()->blockBoundingRect(block);
    // Block rectangle in the document minus the layout's own top-left offset gives the point the
    // line positions are measured from.
    return bounds.topLeft() - block.layout()->boundingRect().topLeft();
}

// The area of a root-frame block's lines, in document coordinates: the lines' top and bottom,
// and the block's left and right edges from its format (an empty line's own x is not reliable).
QRectF linesRect(const QTextDocument* document, const QTextBlock& block) {
    const QTextLayout* layout = block.layout();
    if (!layout || layout->lineCount() == 0)
        return {};
    const qreal top = layoutOrigin(document, block).y() + layout->lineAt(0).y();
    const QTextLine last = layout->lineAt(layout->lineCount() - 1);
    const qreal bottom = layoutOrigin(document, block).y() + last.y() + last.height();
    const QTextBlockFormat format = block.blockFormat();
    // The left edge comes from the block's margin plus its indent times the document's indent
    // width.
    const qreal left = format.leftMargin() + format.indent() * document->indentWidth();
    const qreal right = document->textWidth() - format.rightMargin();
    // max() keeps the width from going negative when the margins are wider than the text width.
    return QRectF(QPointF(left, top), QPointF(std::max(left, right), bottom));
}

} // namespace

QSize MarkdownView::ImageSlot::drawnSize() const {
    // A streaming placeholder has a fixed place; otherwise the picture's natural size is fitted,
    // and a missing or undecodable picture gets an empty size and takes no space.
    if (!place.isEmpty())
        return place;
    return picture && !picture->isUndecodable() ? fitInlineImage(picture->naturalSize()) : QSize();
}

MarkdownView::MarkdownView(QWidget* parent)
    : QWidget(parent)
    , document_(std::make_unique<QTextDocument>())
    , builder_(document_.get(), this)
    , handler_(new InlineImageHandler(this))
    , selection_(document_.get()) {
    // Registered before any content, so every image object is sized and drawn by the handler.
    document_->documentLayout()->registerHandler(kInlineImageObject, handler_);
    setCursor(Qt::IBeamCursor);
    // Fixed vertically: the height comes from contentHeight() through sizeHint() and
    // heightForWidth().
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    // Content grows downwards: when the view grows, only the new part needs painting.
    setAttribute(Qt::WA_StaticContents);
    setLayoutWidth(kDefaultLayoutWidth);
    setFocusPolicy(Qt::NoFocus);
    setAttribute(Qt::WA_OpaquePaintEvent, false);
    connect(&RemoteImageLoader::instance(), &RemoteImageLoader::finished, this,
            &MarkdownView::remoteImageFinished);
    connect(&PictureCache::instance(), &PictureCache::decoded, this, &MarkdownView::pictureDecoded);
}

MarkdownView::~MarkdownView() {
    // The selection is given up before anything else is torn down.
    ActiveSelection::release(this);
    // The document's layout calls into the handler until the document is gone.
    document_.reset();
    PictureCache::instance().release(this);
}

void MarkdownView::setSource(const QString& source) {
    showSource(source, false);
}

void MarkdownView::setPlainSource(const QString& source) {
    showSource(source, true);
}

void MarkdownView::showSource(const QString& source, bool plain) {
    // drawImage() fills these rectangles again on the next paint.
    drawnImages_.clear();
    // The text only grows when the mode is the same and the old source, not empty, is a prefix of
    // the new: "Hello" then "Hello wor".
    const bool extends =
        builder_.isPlain() == plain && !source_.isEmpty() && source.startsWith(source_);
    source_ = source;
    try {
        if (plain) {
            builder_.setPlainSource(source);
        } else if (const auto streaming = streamingPictureAtEnd(source)) {
            builder_.setSource(source.left(streaming->start) + QStringLiteral("![](") +
                               streamingPictureSource(streaming->place) + QLatin1Char(')'));
        } else {
            builder_.setSource(source);
        }
    } catch (...) {
        // When the builder throws, the kept width and the selection are dropped and the whole view
        // is refreshed before the exception goes on to the caller.
        widthAtLeast_ = 0;
        keepSelection(false);
        contentChanged();
        throw;
    }
    // The selection survives text that only grew, or a rebuild that started after position 0.
    keepSelection(extends || builder_.lastChangeStart() > 0);
    // A reply that grows keeps the width it had: measuring it again would lay a copy of it out
    // on every render, and a bubble that shrinks back while text streams in would only jitter.
    if (extends || builder_.lastChangeStart() > 0)
        widthAtLeast_ = std::max(widthAtLeast_, std::max(0, preferredWidth_));
    else
        widthAtLeast_ = 0;
    contentChanged(builder_.lastChangeStart());
}

void MarkdownView::contentChanged(int from) {
    // -1 marks the preferred width as not measured.
    preferredWidth_ = -1;
    drawnImages_.clear();
    // Tables above the rebuilt part keep their places (a streamed reply would otherwise
    // measure every table on screen again on each render).
    if (from > 0)
        tableGrids_.removeIf([from](const auto& grid) { return grid.key() >= from; });
    else
        tableGrids_.clear();
    updateGeometry();
    // What lies above the rebuilt part is unchanged: a streamed reply repaints only its end.
    int top = 0;
    // Repainting starts above the first rebuilt block by the reach paintDecorations() uses: 2 * 6
    // + 10 = 22 px, so a box or rule reaching up from it is drawn again.
    if (from > 0) {
        const QTextBlock block = document_->findBlock(from);
        if (block.isValid())
            top = std::max(0, int(document_->documentLayout()->blockBoundingRect(block).top()) -
                                  int(2 * style::blockSpacing + style::codePaddingV));
    }
    update(QRect(0, top, width(), std::max(0, height() - top)));
}

int MarkdownView::registerImage(const QString& source) {
    // One slot per distinct source: a repeated picture reuses its id and counts once against the
    // limit.
    const auto known = slotBySource_.constFind(source);
    if (known != slotBySource_.constEnd())
        return *known;
    ImageSlot slot;
    slot.source = source;
    slot.kind = imageSourceKind(source);
    if (const std::optional<QSize> place = streamingPicturePlace(source))
        slot.place = *place; // not a picture of the message (slot.kind: Refused)
    // A message of a hundred pictures shows its first ones (each costs a decode and memory).
    if (slot.kind != ImageSourceKind::Refused && pictureSlots_++ >= kMaxPicturesPerMessage)
        slot.kind = ImageSourceKind::Refused;
    switch (slot.kind) {
    case ImageSourceKind::Data:
        slot.picture = dataPicture(source);
        break;
    case ImageSourceKind::SvgUrl:
    case ImageSourceKind::NetworkUrl: {
        RemoteImageLoader& loader = RemoteImageLoader::instance();
        slot.picture = loader.picture(source);
        // Not loaded yet: a load starts, and remoteImageFinished() fills the slot when it ends.
        if (!slot.picture)
            loader.load(source);
        break;
    }
    case ImageSourceKind::Refused:
        break;
    }
    // The id is the slot's index in imageSlots_, and the builder stores it in the object's format.
    const int id = int(imageSlots_.size());
    imageSlots_.push_back(std::move(slot));
    slotBySource_.insert(source, id);
    return id;
}

void MarkdownView::remoteImageFinished(const QString& url) {
    const auto it = slotBySource_.constFind(url);
    if (it == slotBySource_.constEnd())
        return;
    ImageSlot& slot = imageSlots_[size_t(*it)];
    // A slot that already has its picture, or was refused, has nothing to take.
    if (slot.picture || slot.kind == ImageSourceKind::Refused)
        return;
    slot.picture = RemoteImageLoader::instance().picture(url);
    if (!slot.picture)
        return; // a failed load keeps taking no space
    // Marking the whole document dirty makes the layout ask intrinsicSize() again, so the picture
    // gets its space.
    document_->markContentsDirty(0, document_->characterCount());
    contentChanged();
}

void MarkdownView::pictureDecoded(quint64 pictureId) {
    bool shown = false;
    bool lost = false;
    // Several slots can share one picture, so every slot is checked.
    for (const ImageSlot& slot : imageSlots_) {
        if (slot.picture && slot.picture->id() == pictureId) {
            shown = true;
            lost = lost || slot.picture->isUndecodable();
        }
    }
    // An undecodable picture's size turns empty and the layout must change; a picture decoded as
    // expected keeps its size, so a repaint is enough.
    if (lost) { // a damaged picture gives up its space
        document_->markContentsDirty(0, document_->characterCount());
        contentChanged();
    } else if (shown) {
        update();
    }
}

QSizeF MarkdownView::objectSize(int id) const {
    if (id < 0 || size_t(id) >= imageSlots_.size())
        return {0, 0};
    const QSize size = imageSlots_[size_t(id)].drawnSize();
    if (size.isEmpty())
        return {0, 0};
    // The margin goes above and below: a 300 x 200 picture takes 300 x 216.
    return QSizeF(size.width(), size.height() + 2 * style::imageMarginV);
}

void MarkdownView::drawImage(QPainter* painter, const QRectF& rect, int position, int id) {
    if (id < 0 || size_t(id) >= imageSlots_.size())
        return;
    ImageSlot& slot = imageSlots_[size_t(id)];
    const QSize size = slot.drawnSize();
    if (size.isEmpty())
        return;
    // The drawn picture starts below the top margin of the object's rectangle.
    const QRectF target(rect.left(), rect.top() + style::imageMarginV, size.width(), size.height());
    QImage picture;
    // Only real pictures are recorded in drawnImages_, so imageAt() never hits a placeholder.
    if (slot.place.isEmpty()) { // a picture of the message, not the place of one still coming
        drawnImages_.insert(position, target);
        const qreal ratio = painter->device() ? painter->device()->devicePixelRatioF() : 1.0;
        // The request is in device pixels: 300 x 200 at a ratio of 1.5 asks for 450 x 300 with a
        // radius of 15.
        const QSize pixels(int(std::ceil(size.width() * ratio)),
                           int(std::ceil(size.height() * ratio)));
        picture =
            PictureCache::instance().image(this, slot.picture, pixels, style::imageRadius * ratio);
    }
    // A null image, from a picture not decoded yet or from a placeholder, draws a rounded box of
    // the code background in its place.
    if (picture.isNull()) { // decoding in the background, or streaming: its place, until it comes
        painter->save();
        painter->setRenderHint(QPainter::Antialiasing);
        painter->setPen(Qt::NoPen);
        painter->setBrush(theme::markdown::codeBackground);
        painter->drawRoundedRect(target, style::imageRadius, style::imageRadius);
        painter->restore();
        return;
    }
    painter->drawImage(target, picture);
}

QList<MarkdownView::Image> MarkdownView::images() const {
    QList<Image> out;
    // Each object character is one picture, so a fragment of several adjacent characters of one
    // format gives one entry per character.
    for (QTextBlock block = document_->begin(); block.isValid(); block = block.next()) {
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            const QTextCharFormat format = it.fragment().charFormat();
            if (format.objectType() != kInlineImageObject)
                continue;
            const int id = format.intProperty(kInlineImageIdProperty);
            const int count = it.fragment().length();
            for (int i = 0; i < count; ++i) {
                if (id >= 0 && size_t(id) < imageSlots_.size())
                    out.append(
                        {imageSlots_[size_t(id)].source, imageSlots_[size_t(id)].drawnSize()});
            }
        }
    }
    return out;
}

// drawnImages_ holds only painted pictures, so only pictures on screen can be hit; the position is
// checked to still hold an image object.
std::optional<QString> MarkdownView::imageAt(const QPoint& point) const {
    for (auto it = drawnImages_.constBegin(); it != drawnImages_.constEnd(); ++it) {
        if (!it.value().contains(point))
            continue;
        QTextCursor cursor(document_.get());
        cursor.setPosition(it.key());
        // Selecting one character forward makes charFormat() that of the object character itself
        // rather than of the text before it.
        cursor.movePosition(QTextCursor::NextCharacter, QTextCursor::KeepAnchor);
        const QTextCharFormat format = cursor.charFormat();
        const int id = format.intProperty(kInlineImageIdProperty);
        if (format.objectType() == kInlineImageObject && id >= 0 && size_t(id) < imageSlots_.size())
            return imageSlots_[size_t(id)].source;
    }
    return std::nullopt;
}

// A const method, since heightForWidth() calls it; a width change drops every cached geometry.
void MarkdownView::setLayoutWidth(int width) const {
    if (width <= 0 || width == layoutWidth_)
        return;
    layoutWidth_ = width;
    document_->setTextWidth(width);
    drawnImages_.clear();
    tableGrids_.clear();
}

int MarkdownView::contentHeight() const {
    // Asking for the document's size completes its layout at the current width.
    return int(std::ceil(document_->size().height()));
}

// The width the content takes without wrapping. Only short texts are measured (that needs a
// layout at another width); anything longer surely fills whatever width it gets.
int MarkdownView::preferredWidth() const {
    constexpr int kWidest = kMeasureWidth;
    constexpr int kMeasuredUpTo = 2000; // characters
    if (preferredWidth_ >= 0)
        return preferredWidth_;
    // Texts over 2000 characters are given the widest width without being measured.
    if (document_->characterCount() > kMeasuredUpTo) {
        preferredWidth_ = kWidest;
        return preferredWidth_;
    }
    // Already laid out at that width, so no copy is needed.
    if (layoutWidth_ == kWidest) {
        // Laid out at the measuring width already (a view shown for the first time).
        preferredWidth_ = std::min(kWidest, int(std::ceil(document_->idealWidth())));
        return preferredWidth_;
    }
    // Measured on a copy: laying the document itself out at another width and back would lay
    // it out anew at every render of a streamed reply, which otherwise only extends its layout.
    const std::unique_ptr<QTextDocument> probe(document_->clone());
    // The copy's layout needs the handler too, so pictures take their sizes in the measurement.
    probe->documentLayout()->registerHandler(kInlineImageObject, handler_);
    probe->setTextWidth(kWidest);
    preferredWidth_ = std::min(kWidest, int(std::ceil(probe->idealWidth())));
    return preferredWidth_;
}

int MarkdownView::idealWidth(int maxWidth) const {
    // While unmeasured, a kept width already at maxWidth skips measuring, since the answer would
    // be maxWidth anyway.
    if (preferredWidth_ < 0 && widthAtLeast_ >= maxWidth)
        return std::max(0, maxWidth);
    // Kept 300, preferred 250 and maxWidth 400 give 300; maxWidth 280 gives 280.
    return std::max(0, std::min(maxWidth, std::max(widthAtLeast_, preferredWidth())));
}

int MarkdownView::heightForWidth(int width) const {
    setLayoutWidth(width);
    return contentHeight();
}

QSize MarkdownView::sizeHint() const {
    // As in idealWidth(), a kept width stands in for a measurement not made yet.
    const int width = preferredWidth_ < 0 && widthAtLeast_ > 0 ? widthAtLeast_ : preferredWidth();
    return QSize(std::max(width, widthAtLeast_), contentHeight());
}

QSize MarkdownView::minimumSizeHint() const {
    return QSize(0, contentHeight());
}

void MarkdownView::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    if (width() == layoutWidth_)
        return;
    const int before = contentHeight();
    setLayoutWidth(width());
    // The geometry is updated only when the height changed, but the view is always repainted at
    // its new width.
    if (contentHeight() != before)
        updateGeometry();
    update();
}

void MarkdownView::paintEvent(QPaintEvent* event) {
    QPainter painter(this);
    // Not antialiased: the rules and grid lines are whole pixels, and an antialiased fill goes
    // through the rasteriser (and, when tall, the raster engine's thread pool) for no gain.
    // The rounded code boxes turn it on for themselves.
    const QRectF clip = event->rect();
    // The result is not needed; the call only completes the layout.
    contentHeight(); // the layout is complete
    paintDecorations(painter, clip);
    // Without a selection the text is drawn in its colours; otherwise each block's selected ranges
    // are drawn in the palette's highlight.
    if (selection_.isEmpty()) {
        drawDocumentBand(painter, *document_, clip, theme::markdown::text);
        return;
    }
    QTextCharFormat selected;
    selected.setBackground(palette().brush(QPalette::Highlight));
    selected.setForeground(palette().brush(QPalette::HighlightedText));
    drawDocumentBand(painter, *document_, clip, theme::markdown::text,
                     [&](const QTextBlock& block) { return selection_.rangesIn(block, selected); });
}

void MarkdownView::paintDecorations(QPainter& painter, const QRectF& clip) const {
    const QTextDocument* document = document_.get();
    // Only the decorations of what lies in the painted band (a long reply has thousands),
    // including the blocks whose boxes and rules reach into it from above or below.
    const qreal reach = 2 * style::blockSpacing + style::codePaddingV;
    // The positions of the first and last blocks in the band, widened by reach on each side.
    int fromPosition = -1;
    int toPosition = -1;
    forEachBlockIn(*document, clip.top() - reach, clip.bottom() + reach,
                   [&](const QTextBlock& block, const QRectF&) {
                       if (fromPosition < 0)
                           fromPosition = block.position();
                       toPosition = block.position() + block.length();
                   });
    if (fromPosition < 0)
        return;
    for (const MarkdownDecoration& decoration : builder_.decorations()) {
        // Decorations wholly outside those positions are skipped; the -1 keeps one that ends right
        // before the first block.
        if (decoration.lastPosition < fromPosition - 1 || decoration.firstPosition > toPosition)
            continue;
        const QTextBlock first = document->findBlock(decoration.firstPosition);
        if (!first.isValid())
            continue;
        switch (decoration.kind) {
        case MarkdownDecoration::Kind::CodeBox: {
            const QRectF lines = linesRect(document, first);
            if (lines.isNull())
                continue;
            // The box grows by the code padding around the lines.
            const QRectF box = lines.adjusted(-style::codePaddingH, -style::codePaddingV,
                                              style::codePaddingH, style::codePaddingV);
            if (!box.intersects(clip))
                continue;
            painter.setRenderHint(QPainter::Antialiasing);
            painter.setPen(QPen(theme::markdown::border, 1));
            painter.setBrush(theme::markdown::codeBackground);
            // The half-pixel inset puts the 1 px pen on pixel centres, so the border is crisp.
            painter.drawRoundedRect(box.adjusted(0.5, 0.5, -0.5, -0.5), style::codeRadius,
                                    style::codeRadius);
            // Antialiasing is turned off again for the other decorations.
            painter.setRenderHint(QPainter::Antialiasing, false);
            break;
        }
        case MarkdownDecoration::Kind::QuoteRule: {
            const QRectF top = linesRect(document, first);
            qreal bottom = 0;
            // A quote that ends with a table reaches the bottom of the table's frame, found from
            // the table at its last position.
            if (decoration.endsWithTable) {
                QTextCursor cursor(const_cast<QTextDocument*>(document));
                cursor.setPosition(decoration.lastPosition);
                QTextTable* table = cursor.currentTable();
                if (!table)
                    continue;
                bottom = document->documentLayout()->frameBoundingRect(table).bottom();
            } else {
                bottom =
                    linesRect(document, document->findBlock(decoration.lastPosition)).bottom() +
                    decoration.bottomPad;
            }
            // The rule starts topPad above the first line and runs down to the bottom found above.
            const QRectF rule(decoration.x, top.top() - decoration.topPad, style::quoteRuleWidth,
                              bottom - (top.top() - decoration.topPad));
            if (!rule.intersects(clip))
                continue;
            painter.fillRect(rule, theme::markdown::border);
            break;
        }
        case MarkdownDecoration::Kind::TableGrid:
            // The grid is computed once and cached by tableGrid().
            paintTableGrid(painter, clip, decoration.firstPosition);
            break;
        case MarkdownDecoration::Kind::Rule: {
            const QRectF line = linesRect(document, first);
            // A rule as wide as the first line's area and ruleHeight tall.
            const QRectF rule(line.left(), line.top(), line.width(), style::ruleHeight);
            if (rule.intersects(clip))
                painter.fillRect(rule, theme::markdown::rule);
            break;
        }
        case MarkdownDecoration::Kind::ListMarker: {
            const QTextLayout* layout = first.layout();
            if (!layout || layout->lineCount() == 0)
                continue;
            const QTextLine line = layout->lineAt(0);
            const QPointF origin = layoutOrigin(document, first);
            const qreal baseline = origin.y() + line.y() + line.ascent();
            // The marker sits in the listIndent to the left of decoration.x, 6 px short of it,
            // right-aligned: at x = 22 the area spans 0 to 16.
            const QRectF area(decoration.x - style::listIndent, origin.y() + line.y(),
                              style::listIndent - 6, line.height());
            if (!area.intersects(clip))
                continue;
            const QFont font = style::font(style::paragraphPx);
            const QFontMetricsF metrics(font);
            const qreal width = metrics.horizontalAdvance(decoration.marker);
            painter.setFont(font);
            painter.setPen(theme::markdown::text);
            painter.drawText(QPointF(area.right() - width, baseline), decoration.marker);
            break;
        }
        }
    }
}

// Computed once per table and cached by its first position; contentChanged() and setLayoutWidth()
// drop the entries.
const MarkdownView::TableGrid& MarkdownView::tableGrid(int firstPosition) const {
    const auto known = tableGrids_.constFind(firstPosition);
    if (known != tableGrids_.constEnd())
        return *known;
    TableGrid grid;
    QTextCursor cursor(document_.get());
    cursor.setPosition(firstPosition);
    // A table without rows caches an empty grid, which paintTableGrid() then skips.
    if (const QTextTable* table = cursor.currentTable(); table && table->rows() > 0) {
        const QAbstractTextDocumentLayout* layout = document_->documentLayout();
        // A cell's text sits inside its padding; the grid runs along the padding's outer edge.
        const auto content = [&](int row, int column, bool last) {
            const QTextTableCell cell = table->cellAt(row, column);
            const QTextCursor at = last ? cell.lastCursorPosition() : cell.firstCursorPosition();
            return layout->blockBoundingRect(at.block());
        };
        const int rows = table->rows();
        const int columns = table->columns();
        // One x per column edge, so 3 columns give 4 xs, and one y per row edge, rows + 1 in all.
        for (int column = 0; column < columns; ++column)
            grid.xs.push_back(std::floor(content(0, column, false).left() - style::cellPaddingH));
        // The last line is pulled in by 1 px so it lies inside the padding's outer edge.
        grid.xs.push_back(std::ceil(content(0, columns - 1, false).right() + style::cellPaddingH) -
                          1);
        for (int row = 0; row < rows; ++row)
            grid.ys.push_back(std::floor(content(row, 0, false).top() - style::cellPaddingV));
        qreal bottom = 0;
        // Cells of the last row differ in height, so its bottom is the lowest of their last
        // blocks.
        for (int column = 0; column < columns; ++column)
            bottom = std::max(bottom, content(rows - 1, column, true).bottom());
        grid.ys.push_back(std::ceil(bottom + style::cellPaddingV) - 1);
    }
    return *tableGrids_.emplace(firstPosition, std::move(grid));
}

void MarkdownView::paintTableGrid(QPainter& painter, const QRectF& clip, int firstPosition) const {
    const TableGrid& grid = tableGrid(firstPosition);
    // A grid needs at least two lines each way.
    if (grid.xs.size() < 2 || grid.ys.size() < 2)
        return;
    const qreal left = grid.xs.front();
    const qreal top = grid.ys.front();
    // The +1 includes the last 1 px line.
    const qreal width = grid.xs.back() + 1 - left;
    const qreal height = grid.ys.back() + 1 - top;
    if (!QRectF(left, top, width, height).intersects(clip))
        return;
    for (const qreal x : grid.xs)
        painter.fillRect(QRectF(x, top, 1, height), theme::markdown::border);
    for (const qreal y : grid.ys) {
        // Horizontal lines outside the clip are skipped; the vertical ones are drawn at full
        // height.
        if (y >= clip.top() - 1 && y <= clip.bottom() + 1)
            painter.fillRect(QRectF(left, y, width, 1), theme::markdown::border);
    }
}

void MarkdownView::mousePressEvent(QMouseEvent* event) {
    // A press on a picture is remembered, and the left button claims it for a click.
    pressedImage_ = imageAt(event->position().toPoint());
    if (pressedImage_ && event->button() == Qt::LeftButton) {
        event->accept();
        return;
    }
    // Any other press forgets the picture.
    pressedImage_.reset();
    if (event->button() != Qt::LeftButton) {
        event->ignore(); // the bubble around shows its menu
        return;
    }
    event->accept();
    const int start = selection_.start();
    const int end = selection_.end();
    // The old range is read first so selectionChanged() can repaint what changed.
    selection_.begin(event->position());
    selecting_ = true;
    selectionChanged(start, end);
}

void MarkdownView::mouseMoveEvent(QMouseEvent* event) {
    if (!selecting_ || !(event->buttons() & Qt::LeftButton)) {
        event->ignore();
        return;
    }
    event->accept();
    const int start = selection_.start();
    const int end = selection_.end();
    selection_.extendTo(event->position());
    selectionChanged(start, end);
}

void MarkdownView::mouseReleaseEvent(QMouseEvent* event) {
    // A release that ends a selection drag comes first; a picture opens only when no drag was
    // going on.
    if (event->button() == Qt::LeftButton && std::exchange(selecting_, false)) {
        event->accept();
        return;
    }
    const std::optional<QString> pressed = std::exchange(pressedImage_, std::nullopt);
    if (!pressed || event->button() != Qt::LeftButton) {
        event->ignore();
        return;
    }
    event->accept();
    // The picture opens only if the release is on the same source as the press.
    if (imageAt(event->position().toPoint()) != pressed)
        return;
    emit imageActivated(*pressed);
    previewInlineImage(this, *pressed);
}

void MarkdownView::mouseDoubleClickEvent(QMouseEvent* event) {
    // A double click on a picture is left to others.
    if (event->button() != Qt::LeftButton || imageAt(event->position().toPoint())) {
        event->ignore();
        return;
    }
    event->accept();
    const int start = selection_.start();
    const int end = selection_.end();
    selection_.selectWordAt(event->position());
    selecting_ = true;
    selectionChanged(start, end);
}

void MarkdownView::clearSelection() {
    if (selection_.isEmpty())
        return;
    const int start = selection_.start();
    const int end = selection_.end();
    selection_.clear();
    selectionChanged(start, end);
}

void MarkdownView::selectionChanged(int beforeStart, int beforeEnd) {
    // Only the text whose look changed is painted again: what was selected and what is.
    contentHeight(); // the layout is complete
    QRectF changed;
    const auto mark = [&](int from, int to) {
        if (from < to)
            changed |= selection_.area(from, to);
    };
    const int start = selection_.start();
    const int end = selection_.end();
    // When the old or the new selection is empty, both are repainted whole; otherwise only where
    // each end moved: 10..20 turning into 10..25 repaints 20..25.
    if (beforeStart == beforeEnd || start == end) {
        mark(beforeStart, beforeEnd);
        mark(start, end);
    } else {
        // A drag moves one end: the text between its old and new place.
        mark(std::min(beforeStart, start), std::max(beforeStart, start));
        mark(std::min(beforeEnd, end), std::max(beforeEnd, end));
    }
    if (!changed.isNull()) {
        const QRect lines = changed.toAlignedRect();
        // Whole lines across the full width, with 1 px to spare above and below.
        update(QRect(0, lines.top() - 1, width(), lines.height() + 2));
    }
    if (selection_.isEmpty()) {
        ActiveSelection::release(this);
        return;
    }
    // ActiveSelection gets a way to read the selected text and one to end the selection.
    ActiveSelection::take(this, {[this] { return selection_.text(); },
                                 [this] {
                                     selecting_ = false;
                                     clearSelection();
                                 }});
}

void MarkdownView::keepSelection(bool extended) {
    if (selection_.isEmpty())
        return;
    // Text that only grew keeps the selection (a streamed reply); a new text ends it.
    if (!extended) {
        selection_.clear();
        selecting_ = false;
        ActiveSelection::release(this);
        return;
    }
    // The kept selection is bounded by the new character count.
    selection_.keepWithin(document_->characterCount());
}

} // namespace torvane

#include "markdown_view.moc"
