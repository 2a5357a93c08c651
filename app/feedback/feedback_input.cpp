#include "feedback/feedback_input.h"

#include "ui/growing_field.h"
#include "ui/theme.h"

#include <QAbstractTextDocumentLayout>
#include <QKeyEvent>

namespace torvane {

namespace {

constexpr int kPaddingV = 8;

} // namespace

FeedbackInput::FeedbackInput(QWidget* parent)
    : QPlainTextEdit(parent) {
    setObjectName(QStringLiteral("feedbackInput"));
    setPlaceholderText(QStringLiteral("描述你的问题或反馈…"));
    setFont(theme::font(14));
    setTabChangesFocus(true);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setStyleSheet(
        theme::styleSheet(QStringLiteral("QPlainTextEdit { background: %1; border: 1px solid"
                                         " %2; border-radius: 8px; padding: %3px 8px; }"),
                          {theme::scaffoldBackground, theme::divider})
            .arg(kPaddingV));
    installEventFilter(this);
    connect(document()->documentLayout(), &QAbstractTextDocumentLayout::documentSizeChanged, this,
            &FeedbackInput::fitHeight);
    fitHeight();
}

bool FeedbackInput::eventFilter(QObject* watched, QEvent* event) {
    if (watched != this || event->type() != QEvent::KeyPress)
        return QPlainTextEdit::eventFilter(watched, event);
    auto* key = static_cast<QKeyEvent*>(event);
    // Qt::Key_Enter is the keypad's: it types into the field like any other key.
    if (key->key() != Qt::Key_Return || key->isAutoRepeat())
        return false;
    if (key->modifiers() & Qt::ShiftModifier) {
        // The field's own Shift+Enter would insert U+2028, not a line break.
        QTextCursor cursor = textCursor();
        cursor.insertText(QStringLiteral("\n"));
        setTextCursor(cursor);
        return true;
    }
    emit sendRequested();
    return true;
}

void FeedbackInput::fitHeight() {
    // With a style sheet the frame's width holds its border and its padding.
    const int height = growingFieldHeight(*this, kMaxLines, 2 * frameWidth());
    // Up to four lines the field grows; past them it scrolls.
    setVerticalScrollBarPolicy(fieldLineCount(*this) > kMaxLines ? Qt::ScrollBarAsNeeded
                                                                 : Qt::ScrollBarAlwaysOff);
    if (height != this->height())
        setFixedHeight(height);
}

} // namespace torvane
