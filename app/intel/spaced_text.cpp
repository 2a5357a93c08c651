#include "intel/spaced_text.h"

#include <QAbstractTextDocumentLayout>
#include <QEvent>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>

#include <algorithm>
#include <cmath>
#include <memory>

namespace torvane {

SpacedText::SpacedText(const QString& text, int lineHeightPercent, QWidget* parent)
    : QTextEdit(parent) {
    setReadOnly(true);
    setTextInteractionFlags(Qt::TextSelectableByMouse);
    setFrameShape(QFrame::NoFrame);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setLineWrapMode(QTextEdit::WidgetWidth);
    setContextMenuPolicy(Qt::NoContextMenu);
    document()->setDocumentMargin(0);
    QTextBlockFormat spaced;
    spaced.setLineHeight(lineHeightPercent, QTextBlockFormat::ProportionalHeight);
    QTextCursor cursor(document());
    cursor.setBlockFormat(spaced); // the blocks that its line breaks start take it too
    cursor.insertText(text);
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
}

int SpacedText::heightForWidth(int width) const {
    for (const Height& known : heights_) {
        if (known.width == width)
            return known.height;
    }
    // Measured on a copy: the shown document keeps the width its view gave it.
    const std::unique_ptr<QTextDocument> copy(document()->clone());
    copy->setDefaultFont(font());
    const QMargins margins = contentsMargins();
    copy->setTextWidth(std::max(1, width - margins.left() - margins.right()));
    const int height =
        static_cast<int>(std::ceil(copy->size().height())) + margins.top() + margins.bottom();
    if (heights_.size() >= 8)
        heights_.erase(heights_.begin());
    heights_.push_back({width, height});
    return height;
}

QSize SpacedText::sizeHint() const {
    const int width = QTextEdit::sizeHint().width();
    return {width, heightForWidth(this->width() > 0 ? this->width() : width)};
}

QSize SpacedText::minimumSizeHint() const {
    return {0, 0};
}

void SpacedText::resizeEvent(QResizeEvent* event) {
    QTextEdit::resizeEvent(event);
    // The page's layout asks heightForWidth(); a height that differs from it (the first pass
    // before the width was known) is corrected here.
    const int wanted = heightForWidth(width());
    if (height() != wanted)
        updateGeometry();
}

void SpacedText::changeEvent(QEvent* event) {
    if (event->type() == QEvent::FontChange || event->type() == QEvent::StyleChange) {
        heights_.clear();
        updateGeometry();
    }
    QTextEdit::changeEvent(event);
}

} // namespace torvane
