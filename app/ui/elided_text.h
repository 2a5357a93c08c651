#pragma once

#include <QString>
#include <QWidget>

namespace torvane {

// Plain text wrapped onto at most `maxLines` lines, the last one cut with "…" when the text
// does not fit (QLabel elides only a single line). Never interprets markup.
class ElidedText : public QWidget {
public:
    explicit ElidedText(int maxLines, QWidget* parent = nullptr);

    void setText(const QString& text);
    const QString& text() const { return text_; }
    // Whether the text was cut at the current width.
    bool isElided() const;

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    struct Laid {
        QStringList lines;
        bool elided = false;
    };
    Laid layOut(int width) const;

    int maxLines_;
    QString text_;
};

} // namespace torvane
