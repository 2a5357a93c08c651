/*
 * Builds one bubble of the analyst chat. A question is a plain, selectable label pushed to the
 * right, and an answer is a MessageBody in a bordered frame that takes the remaining width, with a
 * "…" label while it has no text. The constructor creates either user_ or body_, and setContent,
 * finish and shownText act on whichever exists. Text arriving with streaming goes through
 * streamText, and a later non-streaming call or finish() flushes what is pending.
 */
#include "intel/analyst_chat_bubble.h"

#include "intel/analyst_chat_model.h"
#include "ui/theme.h"
#include "workbench/message_body/message_body.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

namespace torvane {

namespace {

constexpr int kSideMargin = 44; // the free side of every bubble

} // namespace

AnalystChatBubble::AnalystChatBubble(const AnalystMessage& message, QWidget* parent)
    : QWidget(parent) {
    // The object name differs by side, so style sheets can address questions and answers
    // separately.
    setObjectName(message.isUser() ? QStringLiteral("analystQuestion")
                                   : QStringLiteral("analystAnswer"));
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    frame_ = new QFrame(this);
    frame_->setObjectName(QStringLiteral("analystBubble"));
    frame_->setAttribute(Qt::WA_StyledBackground);
    auto* inside = new QVBoxLayout(frame_);
    inside->setContentsMargins(12, 8, 12, 8);
    if (message.isUser()) {
        frame_->setStyleSheet(theme::styleSheet(
            QStringLiteral("#analystBubble { background: %1; border-radius: 12px; }"),
            {theme::analyst::userBubble}));
        user_ = new QLabel(frame_);
        user_->setObjectName(QStringLiteral("analystQuestionText"));
        user_->setTextFormat(Qt::PlainText);
        user_->setWordWrap(true);
        user_->setTextInteractionFlags(Qt::TextSelectableByMouse);
        user_->setFont(theme::font(14));
        // A style sheet, not the palette: the frame's own sheet would reset it.
        user_->setStyleSheet(
            theme::styleSheet(QStringLiteral("color: %1; background: %2;"),
                              {theme::analyst::userText, theme::analyst::userBubble}));
        inside->addWidget(user_);
        // The margin and the stretch on the left push the question to the right edge, and answers
        // mirror this with the margin on the right.
        row->addSpacing(kSideMargin);
        row->addStretch(1);
        row->addWidget(frame_);
    } else {
        frame_->setStyleSheet(
            theme::styleSheet(QStringLiteral("#analystBubble { background: %1; border: 1px solid "
                                             "%2; border-radius: 12px; }"),
                              {theme::analyst::assistantBubble, theme::analyst::assistantEdge}));
        // Expanding lets the answer fill the row up to its margin.
        frame_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
        body_ = new MessageBody(QString(), frame_);
        inside->addWidget(body_);
        pending_ = new QLabel(QStringLiteral("…"), frame_);
        pending_->setObjectName(QStringLiteral("analystPending"));
        pending_->setTextFormat(Qt::PlainText);
        pending_->setFont(theme::font(14));
        pending_->setStyleSheet(theme::styleSheet(QStringLiteral("color: %1;"), {theme::textHint}));
        inside->addWidget(pending_);
        row->addWidget(frame_, 1);
        row->addSpacing(kSideMargin);
    }
    // The initial content is set as non-streaming, so a message that already has text renders
    // fully at once.
    setContent(message.content, false);
}

void AnalystChatBubble::setContent(const QString& content, bool streaming) {
    if (user_) {
        user_->setText(content);
        return;
    }
    // The "…" label shows only while the answer is empty, including during streaming.
    pending_->setVisible(content.isEmpty());
    // Otherwise the text is replaced only when it differs, and unchanged text is flushed instead
    // of set again.
    if (streaming)
        body_->streamText(content);
    else if (body_->text() != content)
        body_->setText(content);
    else
        body_->flush(); // what the stream left waiting for the next render
}

void AnalystChatBubble::finish() {
    // Question bubbles have no body_, so for them this does nothing.
    if (body_)
        body_->flush();
}

QString AnalystChatBubble::shownText() const {
    // The constructor always creates exactly one of user_ and body_, so the one not used for
    // questions is non-null here.
    return user_ ? user_->text() : body_->text();
}

} // namespace torvane
