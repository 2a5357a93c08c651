#include "reception/reception_reply_field.h"

#include "ui/reception_colors.h"
#include "ui/theme.h"

#include <QAbstractTextDocumentLayout>
#include <QKeyEvent>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextLayout>
#include <QtMath>

namespace torvane {

namespace {

constexpr int kPaddingV = 6;

} // namespace

ReceptionReplyField::ReceptionReplyField(QWidget* parent)
    : QPlainTextEdit(parent) {
    setObjectName(QStringLiteral("receptionReply"));
    setPlaceholderText(QStringLiteral("以人工身份回复访客…（Ctrl/⌘+Enter 发送）"));
    setFont(theme::font(14));
    setTabChangesFocus(true);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setStyleSheet(
        theme::styleSheet(
            QStringLiteral("QPlainTextEdit { background: %1; border: 1px solid %2; border-radius: "
                           "8px; padding: %3px 6px; }"),
            {reception_colors::pane, reception_colors::paneEdge})
            .arg(kPaddingV));
    connect(document()->documentLayout(), &QAbstractTextDocumentLayout::documentSizeChanged, this,
            &ReceptionReplyField::fitHeight);
    fitHeight();
}

void ReceptionReplyField::keyPressEvent(QKeyEvent* event) {
    const bool enter = event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
    if (enter && (event->modifiers() & (Qt::ControlModifier | Qt::MetaModifier))) {
        event->accept();
        if (!event->isAutoRepeat()) // holding the keys sends once
            emit sendRequested();
        return;
    }
    QPlainTextEdit::keyPressEvent(event);
}

void ReceptionReplyField::fitHeight() {
    // Wrapped lines count: each block's layout knows how many lines it takes, and how tall
    // they are in the fonts the text needs (Chinese lines are taller than Latin ones).
    QTextDocument* text = document();
    QAbstractTextDocumentLayout* layout = text->documentLayout();
    int lines = 0;
    qreal lineHeight = fontMetrics().lineSpacing();
    for (QTextBlock block = text->firstBlock(); block.isValid(); block = block.next()) {
        const int count = qMax(1, block.layout() ? block.layout()->lineCount() : 1);
        lines += count;
        lineHeight = qMax(lineHeight, layout->blockBoundingRect(block).height() / count);
    }
    const int height = qBound(1, lines, kMaxLines) * qCeil(lineHeight) +
                       qCeil(2 * text->documentMargin()) + 2 * kPaddingV + 2;
    if (this->height() != height)
        setFixedHeight(height);
}

} // namespace torvane
