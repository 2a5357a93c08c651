/*
 * Extends QPlainTextEdit so its height follows the text up to kMaxLines, and so Enter with Control
 * or Meta emits sendRequested instead of inserting a newline. fitHeight runs once at construction
 * and again on every change to the document's size.
 */
#include "reception/reception_reply_field.h"

#include "ui/growing_field.h"
#include "ui/theme.h"

#include <QAbstractTextDocumentLayout>
#include <QKeyEvent>

namespace torvane {

namespace {

constexpr int kPaddingV = 6;

} // namespace

ReceptionReplyField::ReceptionReplyField(QWidget* parent)
    : QPlainTextEdit(parent) {
    setObjectName(QStringLiteral("receptionReply"));
    setPlaceholderText(QStringLiteral("以人工身份回复访客…（Ctrl/⌘+Enter 发送）"));
    setFont(theme::font(14));
    // Tab moves the focus instead of inserting a tab character.
    setTabChangesFocus(true);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setStyleSheet(
        theme::styleSheet(
            QStringLiteral("QPlainTextEdit { background: %1; border: 1px solid %2; border-radius: "
                           "8px; padding: %3px 6px; }"),
            {theme::reception::pane, theme::reception::paneEdge})
            .arg(kPaddingV));
    // Each document size change, from typing or from rewrapping, refits the height.
    connect(document()->documentLayout(), &QAbstractTextDocumentLayout::documentSizeChanged, this,
            &ReceptionReplyField::fitHeight);
    fitHeight();
}

void ReceptionReplyField::keyPressEvent(QKeyEvent* event) {
    const bool enter = event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
    // Either modifier is enough, even with others held, because only those two bits are tested.
    if (enter && (event->modifiers() & (Qt::ControlModifier | Qt::MetaModifier))) {
        event->accept();
        if (!event->isAutoRepeat()) // holding the keys sends once
            emit sendRequested();
        return;
    }
    QPlainTextEdit::keyPressEvent(event);
}

void ReceptionReplyField::fitHeight() {
    // The style sheet's padding and its 1 px border make the frame.
    const int height = growingFieldHeight(*this, kMaxLines, 2 * kPaddingV + 2);
    // The height is set only when it changes, so a keystroke that keeps the line count causes no
    // relayout.
    if (this->height() != height)
        setFixedHeight(height);
}

} // namespace torvane
