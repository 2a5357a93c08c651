#pragma once

#include "ui/theme.h"

#include <QColor>
#include <QFont>
#include <QLabel>
#include <QPixmap>
#include <QWidget>

#include <cmath>
#include <functional>
#include <optional>

namespace torvane {

// A label for text from outside (never read as rich text), in the interface font at a size in
// logical pixels, in `color` (kept under the style sheets of the views around it).
QLabel* plainLabel(const QString& text, int pixelSize, QFont::Weight weight = QFont::Normal,
                   std::optional<QColor> color = std::nullopt);

// A rounded card painted in place (no style sheet): fill, optional 1 px border, optional bar
// along the left edge and optional faint shadow under it. Its layout holds the content.
class CardFrame : public QWidget {
    Q_OBJECT
public:
    struct Look {
        QColor fill;
        std::optional<QColor> border;
        qreal radius = 12;
        std::optional<QColor> leftBar; // 3 px wide
        bool shadow = false;
    };
    explicit CardFrame(Look look, QWidget* parent = nullptr);
    const Look& look() const { return look_; }
    // Replaces the context menu of everything inside the card (children that offer none of
    // their own pass the request up to here).
    void setContextMenuHandler(std::function<void(QPoint globalPos)> handler) {
        contextMenu_ = std::move(handler);
    }

    // Paints `part` of the card without the cached pieces the card is usually painted from
    // (they are cut from a short card painted this way).
    void paintOutright(QPainter& painter, const QRect& part) const {
        paintPart(painter, part, size());
    }

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;

private:
    // A short card at this card's width: its rows above and below the middle one are the tall
    // card's corners and edges, and every row between the corners is its middle row.
    struct Sample {
        QPixmap pixmap; // cornerRows() + 1 + bottomRows() rows
        qreal ratio = 0;
        // Columns of the middle row that are the opaque fill (none when the fill is not
        // opaque): filled outright, the rest of the row is blended in.
        int solidFrom = 0;
        int solidTo = 0;
        bool hasSolidRun() const { return solidTo > solidFrom; }
        // Where the left edge ends: without a solid run it is the whole row.
        int leftEnd(int width) const { return hasSolidRun() ? solidFrom : width; }
        // The middle row's two ends, kEdgeRows rows tall: copied down the card's sides.
        QPixmap leftEdge;
        QPixmap rightEdge;
    };

    // Rows at the top that hold the corners; at the bottom, the corners and the shadow.
    int cornerRows() const { return int(std::ceil(look_.radius)) + 4; }
    int bottomRows() const { return cornerRows() + (look_.shadow ? 2 : 0); }
    // Draws the part `part` of a card of `size`.
    void paintPart(QPainter& painter, const QRect& part, const QSize& size) const;
    const Sample& sample(qreal ratio);
    // Fills and copies are made in bands of at most this many rows: under a clip that is not a
    // rectangle the raster engine hands anything of 96 rows or more to its thread pool, and
    // handing over these thin strips cost more than drawing them.
    static constexpr int kEdgeRows = 64;

    Look look_;
    std::function<void(QPoint)> contextMenu_;
    Sample sample_;
};

// The small violet "AI" mark beside a digital employee's name or time.
class AiBadge : public QWidget {
    Q_OBJECT
public:
    explicit AiBadge(QWidget* parent = nullptr);
    QSize sizeHint() const override { return badgeSize(); }
    static QSize badgeSize();

protected:
    void paintEvent(QPaintEvent* event) override;
};

// The line under a bubble: the time (10 px grey), after an "AI" mark for a digital employee's
// messages. Painted in one widget: every row has one.
class TimeLine : public QWidget {
    Q_OBJECT
public:
    explicit TimeLine(bool aiBadge, QWidget* parent = nullptr);
    void setText(const QString& text);
    const QString& text() const { return text_; }
    bool hasAiBadge() const { return aiBadge_; }
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

    static constexpr int kGapAbove = 4;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    bool aiBadge_;
    QString text_;
};

namespace chat_colors {
// The message list's names for the theme's colours, and the colours of its own.
inline const QColor& background = theme::scaffoldBackground;
inline const QColor& blue = theme::primary;
inline const QColor& hint = theme::textHint;
inline const QColor& senderLabel = theme::textSecondary;
inline const QColor& time = theme::textMuted;
inline const QColor aiViolet{0xFF6750DEu};
inline const QColor ownSelection{0xFF8AB4F8u};
inline const QColor foldHeader{0xFF5B8DEFu};
inline const QColor reportFill{0xFFF6F9FFu};
inline const QColor reportBorder{0xFFDBE7FBu};
inline const QColor reportTitle{0xFF33567Cu};
inline const QColor approvalFill{0xFFFFF8ECu};
inline const QColor cutMark{0xFFB7791Fu}; // "回复中断" under a reply cut short
inline const QColor approvalBorder{0xFFF0C36Bu};
inline const QColor& approvalDescription = theme::textSecondary;
inline const QColor approvalPressed{0xFF2459CCu};        // the filled button
inline const QColor approvalOutlinePressed{0xFFE8EEFFu}; // the outlined button
inline const QColor approvalDisabled{0xFF9DB8F5u};
inline const QColor approvalReasonBorder{0xFFE6D3A8u};
inline const QColor& scrollHandle = theme::scrollHandle;
inline const QColor& scrollHandleHover = theme::scrollHandleHover;
inline const QColor jumpPressed{0xFFEEF3FFu}; // the jump-to-bottom button while pressed
// Faint outlines under a card and under the jump button, in place of a blurred shadow.
inline const QColor cardShadowOuter(0, 0, 0, 8);
inline const QColor cardShadowInner(0, 0, 0, 16);
inline const QColor jumpShadow(0, 0, 0, 14);
inline const QColor jumpShadowEdge(0, 0, 0, 10);
} // namespace chat_colors

} // namespace torvane
