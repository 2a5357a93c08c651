#include "ui/wrapped_label.h"

#include <QEvent>

#include <algorithm>

namespace torvane {

namespace {
// A layout asks for a few widths while it settles; more than this many are not kept.
constexpr std::size_t kMaxHeights = 8;
} // namespace

WrappedLabel::WrappedLabel(QWidget* parent)
    : QLabel(parent) {
    setTextFormat(Qt::PlainText);
    setWordWrap(true);
}

int WrappedLabel::heightForWidth(int width) const {
    if (text() != text_ || contentsMargins() != margins_ || margin() != margin_ ||
        indent() != indent_ || alignment() != alignment_) {
        heights_.clear();
        text_ = text();
        margins_ = contentsMargins();
        margin_ = margin();
        indent_ = indent();
        alignment_ = alignment();
    }
    const auto known = std::find_if(heights_.begin(), heights_.end(),
                                    [width](const Height& h) { return h.width == width; });
    if (known != heights_.end())
        return known->height;
    const int height = QLabel::heightForWidth(width);
    if (heights_.size() >= kMaxHeights)
        heights_.erase(heights_.begin());
    heights_.push_back({width, height});
    return height;
}

void WrappedLabel::changeEvent(QEvent* event) {
    // A style sheet may change the font or the padding.
    if (event->type() == QEvent::FontChange || event->type() == QEvent::StyleChange)
        heights_.clear();
    QLabel::changeEvent(event);
}

} // namespace torvane
