/*
 * Shows one feedback message as a chat row: a rounded bubble pushed right for the user's messages
 * and left for others. The bubble holds attachment tiles, the plain text, and a caption naming the
 * sender. The constructor builds the layout once and then fills the three parts. setMessage
 * compares the new message with the stored one and redoes only the parts whose inputs changed. An
 * update with unchanged attachments therefore keeps the existing tiles and their loaded pictures.
 * The colours and caption depend on fromUser and human, while the bubble's side and the tile
 * alignment depend on fromUser.
 */
#include "feedback/feedback_bubble.h"

#include "feedback/feedback_attachment_tile.h"
#include "ui/theme.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

namespace torvane {

FeedbackBubble::FeedbackBubble(const FeedbackMessage& message,
                               std::function<void(const Attachment&)> onOpen, QWidget* parent)
    : QWidget(parent)
    , message_(message)
    , onOpen_(std::move(onOpen))
    , bubble_(new QFrame)
    , tilesColumn_(new QVBoxLayout)
    , text_(new QLabel)
    , caption_(new QLabel) {
    setObjectName(QStringLiteral("feedbackBubbleRow"));
    bubble_->setObjectName(QStringLiteral("feedbackBubble"));
    // The bubble may shrink below kMaxWidth but never grows past it; the stretch on the other side
    // takes the rest of the row.
    bubble_->setMaximumWidth(kMaxWidth);
    bubble_->setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Preferred);
    tilesColumn_->setContentsMargins(0, 0, 0, 0);
    tilesColumn_->setSpacing(6);
    // Support and colleague texts are shown as they are, never as markup.
    text_->setObjectName(QStringLiteral("feedbackBubbleText"));
    text_->setTextFormat(Qt::PlainText);
    text_->setWordWrap(true);
    text_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    text_->setFont(theme::font(14));
    caption_->setObjectName(QStringLiteral("feedbackCaption"));
    caption_->setTextFormat(Qt::PlainText);
    caption_->setFont(theme::font(11));

    auto* column = new QVBoxLayout(bubble_);
    column->setContentsMargins(12, 9, 12, 8);
    column->setSpacing(6);
    column->addLayout(tilesColumn_);
    column->addWidget(text_);
    column->addWidget(caption_);

    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(16, 4, 16, 4);
    // The stretch goes before the bubble for the user and after it for others, which is what puts
    // the bubble on its side.
    if (message_.fromUser)
        row->addStretch(1);
    row->addWidget(bubble_);
    if (!message_.fromUser)
        row->addStretch(1);

    rebuildTiles();
    showText();
    applyLook();
}

void FeedbackBubble::showText() {
    text_->setText(message_.content);
    // Hides the label for an attachment-only message, so it adds no empty line and spacing.
    text_->setVisible(!message_.content.isEmpty());
    // A wrapping label asks for little width: give it the width of its longest line, up to
    // the bubble's own limit.
    const QMargins margins = bubble_->layout()->contentsMargins();
    // The width the text can take inside the bubble once its margins are taken off.
    const int room = kMaxWidth - margins.left() - margins.right();
    // Measured as the label lays text out (wrapped at the room, each line's natural width
    // rounded up): the sum of the characters' advances can come out a pixel short, and the
    // last word then wraps.
    const QFontMetrics metrics(text_->font());
    // The very tall rectangle (2^20 px) leaves the height free, so only the width limits the
    // measurement. Only the first kMeasuredChars characters are measured, which bounds the cost on
    // long texts.
    const int widest = metrics
                           .boundingRect(QRect(0, 0, room, 1 << 20), Qt::TextWordWrap,
                                         message_.content.left(kMeasuredChars))
                           .width() +
                       1;
    // The minimum never exceeds room, so a long message wraps inside the bubble instead of
    // widening it.
    text_->setMinimumWidth(qMin(widest, room));
}

void FeedbackBubble::setMessage(const FeedbackMessage& message) {
    // All three flags are computed before message_ is replaced, because each comparison needs the
    // old value.
    const bool lookChanged = message.human != message_.human;
    const bool tilesChanged = message.attachments != message_.attachments;
    const bool textChanged = message.content != message_.content;
    message_ = message;
    if (textChanged)
        showText();
    if (tilesChanged)
        rebuildTiles();
    if (lookChanged)
        applyLook();
}

void FeedbackBubble::rebuildTiles() {
    // Deleting the tiles also takes them out of the column layout. The new tiles are built fresh,
    // and each starts its own picture load.
    qDeleteAll(tiles_);
    tiles_.clear();
    for (const Attachment& attachment : message_.attachments) {
        auto* tile = new FeedbackAttachmentTile(attachment, onOpen_);
        // Tiles are aligned right for the user and left for others, matching the side of the
        // bubble.
        tilesColumn_->addWidget(tile, 0, message_.fromUser ? Qt::AlignRight : Qt::AlignLeft);
        tiles_.append(tile);
    }
}

void FeedbackBubble::applyLook() {
    using namespace theme::feedback;
    QString sheet;
    // fromUser is checked first, so human only chooses between the colleague look and the
    // assistant look for other messages.
    if (message_.fromUser) {
        sheet = theme::styleSheet(
            QStringLiteral("#feedbackBubble { background: %1; border-radius: 12px; }"
                           "#feedbackBubbleText { color: %2; background: transparent; }"
                           "#feedbackCaption { color: %3; background: transparent; }"),
            {userBubble, userText, userCaption});
        caption_->setText(QStringLiteral("我"));
    } else if (message_.human) {
        sheet = theme::styleSheet(
            QStringLiteral("#feedbackBubble { background: %1; border-radius: 12px; }"
                           "#feedbackBubbleText { color: %2; background: transparent; }"
                           "#feedbackCaption { color: %3; background: transparent; }"),
            {humanBubble, theme::textPrimary, theme::textHint});
        caption_->setText(QStringLiteral("人工同事"));
    } else {
        // Only the assistant's bubble gets a bottom rule.
        sheet = theme::styleSheet(
            QStringLiteral("#feedbackBubble { background: %1; border-radius: 12px;"
                           " border-bottom: 1px solid %2; }"
                           "#feedbackBubbleText { color: %3; background: transparent; }"
                           "#feedbackCaption { color: %4; background: transparent; }"),
            {assistantBubble, assistantRule, theme::textPrimary, theme::textHint});
        caption_->setText(QStringLiteral("AI 支持"));
    }
    bubble_->setStyleSheet(sheet);
    // The caption is aligned to the same side as the bubble.
    caption_->setAlignment(message_.fromUser ? Qt::AlignRight : Qt::AlignLeft);
}

} // namespace torvane
