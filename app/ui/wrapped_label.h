#pragma once

#include <QLabel>
#include <QString>

#include <vector>

namespace torvane {

// A word-wrapped plain label that remembers its heights for widths until its text, font or
// margins change. QLabel lays its text out again for every such question, and layouts that hold
// it (a stacked layout above all) ask on every pass; a colour emoji in the text is decoded each
// time, for Qt keeps no metrics of colour emoji.
class WrappedLabel : public QLabel {
    Q_OBJECT
public:
    explicit WrappedLabel(QWidget* parent = nullptr);

    int heightForWidth(int width) const override;

protected:
    void changeEvent(QEvent* event) override;

private:
    struct Height {
        int width;
        int height;
    };
    // The remembered heights hold for this text, these margins and this alignment (font and
    // style changes clear them in changeEvent).
    mutable QString text_;
    mutable QMargins margins_;
    mutable int margin_ = 0;
    mutable int indent_ = 0;
    mutable Qt::Alignment alignment_;
    mutable std::vector<Height> heights_;
};

} // namespace torvane
