#pragma once

#include <QTextEdit>

#include <vector>

namespace torvane {

// Selectable, word-wrapped plain text whose lines stand `lineHeightPercent` of the font's line
// apart (the intelligence detail's summary reads at 180 %): a label cannot space its lines. The
// text is inserted as text, never read as markup. As tall as its text at its width; it never
// scrolls itself, so the page around it does.
class SpacedText : public QTextEdit {
    Q_OBJECT
public:
    SpacedText(const QString& text, int lineHeightPercent, QWidget* parent = nullptr);

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    struct Height {
        int width;
        int height;
    };
    mutable std::vector<Height> heights_; // for this text and font
};

} // namespace torvane
