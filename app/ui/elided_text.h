#pragma once

#include <QColor>
#include <QString>
#include <QStringList>
#include <QWidget>

namespace torvane {

// Plain text wrapped onto at most `maxLines` lines (at word boundaries, inside a word that
// is wider than a line), the last one cut with "…" when the text goes on (QLabel elides only
// a single line). Painted in the palette's text colour unless given one, so never read as rich
// text; its height follows its width. Line breaks of the text count as wrapping points.
class ElidedText : public QWidget {
    Q_OBJECT
public:
    explicit ElidedText(int maxLines, QWidget* parent = nullptr);

    void setText(const QString& text);
    const QString& text() const { return text_; }
    // Whether the text was cut at the current width.
    bool isElided() const;
    // The widest the size hint asks for (400 px unless set).
    void setHintWidth(int pixels);
    // Paints in `color` whatever the palette or a style sheet says.
    void setColor(const QColor& color);

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    struct Lines {
        QStringList texts; // the lines as drawn, the last one elided when needed
        bool elided = false;
    };
    // The lines at `width`, laid out once per width: layouts ask for every card's height
    // again whenever the list around it changes.
    const Lines& linesAt(int width) const;
    void textChanged();

    int maxLines_;
    int hintWidth_ = 400;
    QColor color_; // none: the palette's
    QString text_;
    mutable int linesWidth_ = -1;
    mutable Lines lines_;
};

} // namespace torvane
