#pragma once

#include <QColor>
#include <QFont>
#include <QLabel>
#include <QPixmap>
#include <QWidget>

#include <functional>
#include <optional>

namespace torvane {

// A label for text from outside (never read as rich text), in the interface font at a size in
// logical pixels.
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

    // Exposed runs of rows at least this tall between the corners repeat one drawn row.
    static constexpr int kRepeatedFrom = 8;

protected:
    void paintEvent(QPaintEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;

private:
    // Draws the part `part` of a card of `size`.
    void paintPart(QPainter& painter, const QRect& part, const QSize& size) const;
    const QPixmap& straightRow(qreal ratio);

    Look look_;
    std::function<void(QPoint)> contextMenu_;
    QPixmap rowCache_; // one row between the corners, at the card's width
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
inline const QColor background{0xFFF5F7FAu};
inline const QColor blue{0xFF2F6DF6u};
inline const QColor hint{0xFF7A8AA0u};
inline const QColor senderLabel{0xFF5B6B7Bu};
inline const QColor time{0xFF9AA7B8u};
inline const QColor aiViolet{0xFF6750DEu};
inline const QColor ownSelection{0xFF8AB4F8u};
inline const QColor foldHeader{0xFF5B8DEFu};
inline const QColor reportFill{0xFFF6F9FFu};
inline const QColor reportBorder{0xFFDBE7FBu};
inline const QColor reportTitle{0xFF33567Cu};
inline const QColor approvalFill{0xFFFFF8ECu};
inline const QColor approvalBorder{0xFFF0C36Bu};
inline const QColor approvalDescription{0xFF5B6B7Bu};
} // namespace chat_colors

} // namespace torvane
