#include "workbench/chat_list/chat_widgets.h"

#include "ui/theme.h"

#include <QContextMenuEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QPainterPath>
#include <QResizeEvent>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace torvane {

QLabel* plainLabel(const QString& text, int pixelSize, QFont::Weight weight,
                   std::optional<QColor> color) {
    auto* label = new QLabel;
    label->setTextFormat(Qt::PlainText);
    label->setText(text);
    label->setFont(theme::font(pixelSize, weight));
    // A style sheet above (the chat view has one) replaces the palette of the widgets under it
    // when they are polished: the colour goes in the label's own style sheet.
    if (color)
        label->setStyleSheet(QStringLiteral("color: %1;").arg(theme::cssColor(*color)));
    return label;
}

CardFrame::CardFrame(Look look, QWidget* parent)
    : QWidget(parent)
    , look_(look) {
    // A card that grows repaints the new part and the band its bottom corners leave
    // (resizeEvent), not the whole card with everything in it.
    setAttribute(Qt::WA_StaticContents);
}

void CardFrame::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    const QSize before = event->oldSize();
    if (!before.isValid() || before.width() != width()) {
        update();
        return;
    }
    if (before.height() == height())
        return;
    // The bottom corners and shadow were drawn at the old height; they are drawn at the new.
    const int band = bottomRows();
    const int from = std::max(0, std::min(before.height(), height()) - band);
    update(QRect(0, from, width(), std::abs(height() - before.height()) + band));
}

void CardFrame::paintEvent(QPaintEvent* event) {
    QPainter painter(this);
    const QRect exposed = event->rect();
    // A streamed reply's card grows on every render and fills the list: antialiasing its
    // outline each time was costly. The corners and edges are drawn once, in a short card of the
    // same width, and copied from there; every row between the corners is its middle row.
    const qreal ratio = painter.device()->devicePixelRatioF();
    const int top = cornerRows();
    const int bottom = bottomRows();
    if (height() < top + bottom + 3 || ratio != std::floor(ratio)) {
        paintPart(painter, exposed, size());
        return;
    }
    const Sample& piece = sample(ratio);
    const int scale = int(ratio);
    const auto copy = [&](const QRect& target, int sourceTop) {
        if (target.isEmpty())
            return;
        const QRect source(target.x() * scale, sourceTop * scale, target.width() * scale,
                           target.height() * scale);
        painter.drawPixmap(target, piece.pixmap, source);
    };
    const QRect corners = exposed & QRect(0, 0, width(), top);
    copy(corners, corners.y());
    const QRect end = exposed & QRect(0, height() - bottom, width(), bottom);
    copy(end, end.y() - (height() - bottom) + top + 1);
    const QRect middle = exposed & QRect(0, top, width(), height() - top - bottom);
    if (middle.isEmpty())
        return;
    // Columns: the left edge, the solid fill, the right edge, each in bands of kEdgeRows rows
    // (a tiled fill of a thin, tall strip is one span per row, and long runs of spans go to
    // the raster engine's thread pool).
    const auto inBands = [](const QRect& target, const auto& draw) {
        for (int y = target.top(); y <= target.bottom(); y += kEdgeRows)
            draw(
                QRect(target.x(), y, target.width(), std::min(kEdgeRows, target.bottom() + 1 - y)));
    };
    const auto edge = [&](const QRect& target, const QPixmap& strip, int stripX) {
        inBands(target, [&](const QRect& band) {
            painter.drawPixmap(
                band, strip,
                QRect((band.x() - stripX) * scale, 0, band.width() * scale, band.height() * scale));
        });
    };
    const QRect left = middle & QRect(0, middle.y(), piece.leftEnd(width()), middle.height());
    if (!left.isEmpty())
        edge(left, piece.leftEdge, 0);
    if (!piece.hasSolidRun())
        return;
    const QRect solid = middle & QRect(piece.solidFrom, middle.y(), piece.solidTo - piece.solidFrom,
                                       middle.height());
    if (!solid.isEmpty())
        inBands(solid, [&](const QRect& band) { painter.fillRect(band, look_.fill); });
    const QRect right =
        middle & QRect(piece.solidTo, middle.y(), width() - piece.solidTo, middle.height());
    if (!right.isEmpty())
        edge(right, piece.rightEdge, piece.solidTo);
}

const CardFrame::Sample& CardFrame::sample(qreal ratio) {
    if (!sample_.pixmap.isNull() && sample_.ratio == ratio &&
        sample_.pixmap.width() == qRound(width() * ratio))
        return sample_;
    Sample next;
    next.ratio = ratio;
    const int middleRow = cornerRows();
    const QSize size(width(), middleRow + 1 + bottomRows());
    const int scale = int(ratio);
    QImage image(size * scale, QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(ratio);
    image.fill(Qt::transparent);
    {
        QPainter painter(&image);
        paintPart(painter, QRect(QPoint(0, 0), size), size);
    }
    // The middle row's run of the opaque fill.
    if (look_.fill.alpha() == 255) {
        const auto* row = reinterpret_cast<const QRgb*>(image.constScanLine(middleRow * scale));
        const QRgb fill = look_.fill.rgba();
        int from = 0;
        while (from < image.width() && row[from] != fill)
            ++from;
        int to = from;
        while (to < image.width() && row[to] == fill)
            ++to;
        // Whole logical pixels only; the rest of the row, both sides, is copied.
        next.solidFrom = (from + scale - 1) / scale;
        next.solidTo = std::max(next.solidFrom, to / scale);
    }
    next.pixmap = QPixmap::fromImage(image); // keeps the image's device pixel ratio
    const auto run = [&](int x, int w) {
        QImage tile(QSize(w, kEdgeRows) * scale, QImage::Format_ARGB32_Premultiplied);
        tile.setDevicePixelRatio(ratio);
        const QImage row = image.copy(x * scale, middleRow * scale, w * scale, scale);
        for (int y = 0; y < tile.height(); ++y)
            std::memcpy(tile.scanLine(y), row.constScanLine(y % scale), size_t(row.bytesPerLine()));
        return QPixmap::fromImage(tile);
    };
    if (const int leftEnd = next.leftEnd(width()); leftEnd > 0)
        next.leftEdge = run(0, leftEnd);
    if (next.hasSolidRun() && width() > next.solidTo)
        next.rightEdge = run(next.solidTo, width() - next.solidTo);
    sample_ = std::move(next);
    return sample_;
}

void CardFrame::paintPart(QPainter& painter, const QRect& part, const QSize& size) const {
    painter.save();
    painter.setClipRect(part);
    painter.setRenderHint(QPainter::Antialiasing);
    QRectF box = QRectF(QPointF(0, 0), QSizeF(size)).adjusted(0.5, 0.5, -0.5, -0.5);
    // A long reply makes a card many screens tall, and the outline's path is rasterised whole
    // whatever the clip. Draw only a band around the exposed part: the edges moved to just
    // outside it fall under the clip, so the result is the same.
    const qreal margin = look_.radius + 4;
    const QRectF exposed = QRectF(part).adjusted(0, -margin, 0, margin);
    // The band stays taller than two corners: a shorter rounded rectangle has smaller corners,
    // and a strip repainted near a real corner would draw that corner flattened.
    const qreal tallest = 2 * look_.radius + 2;
    const QRectF whole = box;
    box.setTop(std::max(whole.top(), std::min(exposed.top(), whole.bottom() - tallest)));
    box.setBottom(std::min(
        whole.bottom(), std::max(exposed.bottom() + (look_.shadow ? 2 : 0), box.top() + tallest)));
    if (look_.shadow) {
        // Two faint outlines under the card rather than blended fills or a blur effect: a
        // large blended area (or an off-screen blur) on every paint would make scrolling slow.
        box.adjust(0, 0, 0, -2);
        painter.setBrush(Qt::NoBrush);
        painter.setPen(QPen(theme::chat::cardShadowOuter, 1));
        painter.drawRoundedRect(box.translated(0, 2), look_.radius, look_.radius);
        painter.setPen(QPen(theme::chat::cardShadowInner, 1));
        painter.drawRoundedRect(box.translated(0, 1), look_.radius, look_.radius);
    }
    painter.setPen(look_.border ? QPen(*look_.border, 1) : QPen(Qt::NoPen));
    painter.setBrush(look_.fill);
    painter.drawRoundedRect(box, look_.radius, look_.radius);
    if (look_.leftBar) {
        // The bar follows the card's rounded left edge.
        const qreal r = look_.radius;
        QPainterPath bar;
        bar.moveTo(box.left() + 3, box.top());
        bar.lineTo(box.left() + r, box.top());
        bar.arcTo(QRectF(box.left(), box.top(), 2 * r, 2 * r), 90, 90);
        bar.lineTo(box.left(), box.bottom() - r);
        bar.arcTo(QRectF(box.left(), box.bottom() - 2 * r, 2 * r, 2 * r), 180, 90);
        bar.lineTo(box.left() + 3, box.bottom());
        bar.closeSubpath();
        painter.setPen(Qt::NoPen);
        painter.fillPath(bar.intersected([&] {
            QPainterPath strip;
            strip.addRect(QRectF(box.left(), box.top(), 3, box.height()));
            return strip;
        }()),
                         *look_.leftBar);
    }
    painter.restore();
}

void CardFrame::contextMenuEvent(QContextMenuEvent* event) {
    if (!contextMenu_) {
        event->ignore();
        return;
    }
    event->accept();
    contextMenu_(event->globalPos());
}

namespace {
QFont badgeFont() {
    return theme::font(10, QFont::DemiBold);
}
} // namespace

AiBadge::AiBadge(QWidget* parent)
    : QWidget(parent) {
    setObjectName(QStringLiteral("aiBadge"));
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

QSize AiBadge::badgeSize() {
    const QFontMetrics metrics(badgeFont());
    return QSize(metrics.horizontalAdvance(QStringLiteral("AI")) + 10, metrics.height() + 2);
}

namespace {
void paintAiBadge(QPainter& painter, const QRect& box) {
    QColor back = theme::chat::aiViolet;
    back.setAlphaF(0.1f);
    painter.setPen(Qt::NoPen);
    painter.setBrush(back);
    painter.drawRoundedRect(QRectF(box), 6, 6);
    painter.setPen(theme::chat::aiViolet);
    painter.setFont(badgeFont());
    painter.drawText(box, Qt::AlignCenter, QStringLiteral("AI"));
}

QFont timeFont() {
    return theme::font(10);
}
} // namespace

void AiBadge::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    paintAiBadge(painter, rect());
}

TimeLine::TimeLine(bool aiBadge, QWidget* parent)
    : QWidget(parent)
    , aiBadge_(aiBadge) {
    setObjectName(QStringLiteral("messageTime"));
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

void TimeLine::setText(const QString& text) {
    if (text == text_)
        return;
    text_ = text;
    updateGeometry();
    update();
}

QSize TimeLine::sizeHint() const {
    const QFontMetrics metrics(timeFont());
    const QSize badge = aiBadge_ ? AiBadge::badgeSize() : QSize(0, 0);
    const int textWidth = text_.isEmpty() ? 0 : metrics.horizontalAdvance(text_) + 1;
    const int width = badge.width() + (aiBadge_ && textWidth ? 4 : 0) + textWidth;
    return QSize(width, kGapAbove + std::max(badge.height(), metrics.height()));
}

void TimeLine::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QFontMetrics metrics(timeFont());
    const int lineHeight = height() - kGapAbove;
    int x = 0;
    if (aiBadge_) {
        const QSize badge = AiBadge::badgeSize();
        paintAiBadge(painter,
                     QRect(QPoint(0, kGapAbove + (lineHeight - badge.height()) / 2), badge));
        x = badge.width() + 4;
    }
    painter.setPen(theme::chat::time);
    painter.setFont(timeFont());
    painter.drawText(QRect(x, kGapAbove, width() - x, lineHeight), Qt::AlignVCenter | Qt::AlignLeft,
                     text_);
}

} // namespace torvane
