/*
 * Builds and updates one row widget of the open conversation from a chat entry. The constructor
 * picks one of three layouts once, by whether the entry has an approval, is a report message, or
 * is a plain message; refresh then fills in the text, typing mark, attachments and time, doing
 * nothing while the entry's version and the streaming flag are unchanged. fitBubble sizes message
 * bubbles after each refresh and resize, using the markdown view's ideal width for finished
 * replies of other senders.
 */
#include "workbench/chat_row_view.h"

#include "ui/theme.h"
#include "util/text_helpers.h"
#include "workbench/message_body/markdown_view.h"
#include "workbench/message_body/message_body.h"
#include "workbench/workbench_state.h"

#include <QFontMetrics>
#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

namespace torvane {

namespace {

// Plain-text format, so message, title and name text is never interpreted as rich text.
QLabel* plainLabel(const QString& text, int pixelSize, QFont::Weight weight = QFont::Normal) {
    auto* label = new QLabel(text);
    label->setTextFormat(Qt::PlainText);
    label->setFont(theme::font(pixelSize, weight));
    return label;
}

QString attachmentNames(const QList<Attachment>& attachments) {
    QStringList names;
    for (const Attachment& attachment : attachments)
        names << QStringLiteral("📎 ") +
                     attachment.name.value_or(attachment.key.value_or(QString()));
    return names.join(QLatin1Char('\n'));
}

} // namespace

ChatRowView::ChatRowView(WorkbenchScreenState& state, ChatEntryPtr entry, QWidget* parent)
    : QWidget(parent)
    , state_(state)
    , entry_(std::move(entry))
    , layout_(new QVBoxLayout(this)) {
    layout_->setContentsMargins(0, 0, 0, 12);
    layout_->setSpacing(4);
    // The approval check comes first, so an entry that has both an approval and a message builds
    // an approval card.
    if (entry_->approval)
        buildApproval();
    else if (entry_->message && entry_->message->isReport())
        buildReport();
    else
        buildMessage();
}

void ChatRowView::buildMessage() {
    const Message& message = *entry_->message;
    const bool mine = state_.isMine(message);
    setObjectName(mine ? QStringLiteral("myRow") : QStringLiteral("otherRow"));

    bubble_ = new QWidget;
    bubble_->setObjectName(QStringLiteral("bubble"));
    bubble_->setAttribute(Qt::WA_StyledBackground);
    bubble_->setStyleSheet(
        mine ? QStringLiteral("#bubble { background: #2F6DF6; border-radius: 12px; }")
             : QStringLiteral("#bubble { background: white; border-radius: 12px; }"));
    auto* inner = new QVBoxLayout(bubble_);
    inner->setContentsMargins(14, 10, 14, 10);
    inner->setSpacing(8);
    if (mine) {
        // The user's own text is never rendered as markdown.
        plain_ = plainLabel(QString(), 14);
        plain_->setWordWrap(true);
        plain_->setTextInteractionFlags(Qt::TextSelectableByMouse);
        plain_->setStyleSheet(QStringLiteral("color: white; background: transparent;"));
        inner->addWidget(plain_);
    } else {
        body_ = new MessageBody;
        inner->addWidget(body_);
    }
    // The typing mark is built hidden; refresh shows it only while the entry is the reply being
    // streamed.
    typing_ = plainLabel(QStringLiteral("● ● ●"), 9);
    typing_->setObjectName(QStringLiteral("typing"));
    typing_->setStyleSheet(mine ? QStringLiteral("color: white; background: transparent;")
                                : QStringLiteral("color: #2F6DF6; background: transparent;"));
    typing_->hide();
    inner->addWidget(typing_);

    attachments_ = plainLabel(QString(), 12);
    attachments_->setStyleSheet(QStringLiteral("color: #5B6B7B;"));
    meta_ = plainLabel(QString(), 10);
    meta_->setStyleSheet(QStringLiteral("color: #9AA7B8;"));

    const Qt::Alignment side = mine ? Qt::AlignRight : Qt::AlignLeft;
    // A sender line appears only in groups, for other people's messages that carry a sender name.
    if (state_.conversation().kind == ConvKind::group && !mine && message.senderName) {
        auto* sender = plainLabel(*message.senderName + QStringLiteral("："), 12, QFont::DemiBold);
        sender->setStyleSheet(QStringLiteral("color: #5B6B7B;"));
        layout_->addWidget(sender, 0, side);
    }
    layout_->addWidget(bubble_, 0, side);
    layout_->addWidget(attachments_, 0, side);
    layout_->addWidget(meta_, 0, side);
}

void ChatRowView::buildReport() {
    setObjectName(QStringLiteral("reportRow"));
    bubble_ = new QWidget;
    bubble_->setObjectName(QStringLiteral("reportCard"));
    bubble_->setAttribute(Qt::WA_StyledBackground);
    bubble_->setStyleSheet(QStringLiteral(
        "#reportCard { background: #F6F9FF; border: 1px solid #DBE7FB; border-left: 3px solid "
        "#5B8DEF; border-radius: 10px; }"));
    auto* inner = new QVBoxLayout(bubble_);
    inner->setContentsMargins(14, 10, 14, 10);
    // The chat title is read once here; refresh never updates this header, so a later rename does
    // not show in it.
    auto* header =
        plainLabel(QStringLiteral("🤖 ") + state_.chatTitle() + QStringLiteral(" · 主动汇报"), 12,
                   QFont::Bold);
    header->setStyleSheet(QStringLiteral("color: #33567C; border: none;"));
    inner->addWidget(header);
    report_ = new SafeMarkdown;
    inner->addWidget(report_);
    layout_->addWidget(bubble_);
}

void ChatRowView::buildApproval() {
    setObjectName(QStringLiteral("approvalRow"));
    const Approval& approval = *entry_->approval;
    bubble_ = new QWidget;
    bubble_->setObjectName(QStringLiteral("approvalCard"));
    bubble_->setAttribute(Qt::WA_StyledBackground);
    bubble_->setStyleSheet(QStringLiteral(
        "#approvalCard { background: #FFF8EC; border: 1px solid #F0C36B; border-radius: 12px; }"
        "#approvalCard QLabel { border: none; background: transparent; }"));
    auto* inner = new QVBoxLayout(bubble_);
    inner->setContentsMargins(14, 14, 14, 14);
    inner->addWidget(plainLabel(QStringLiteral("🔐 需要你审批"), 14, QFont::Bold));
    if (approval.title)
        inner->addWidget(plainLabel(*approval.title, 14, QFont::DemiBold));
    if (approval.description) {
        auto* description = plainLabel(*approval.description, 13);
        description->setWordWrap(true);
        description->setStyleSheet(QStringLiteral("color: #5B6B7B;"));
        inner->addWidget(description);
    }
    layout_->addWidget(bubble_);
}

void ChatRowView::refresh(bool streaming) {
    const bool streamingChanged = streaming != streaming_;
    // The first call always runs because built_ is false; after that, the same version with the
    // same streaming flag makes it a no-op.
    if (built_ && entry_->version == shownVersion_ && !streamingChanged)
        return;
    built_ = true;
    shownVersion_ = entry_->version;
    streaming_ = streaming;
    // Approval rows carry no message and stop here, after the version has been recorded.
    if (!entry_->message)
        return;
    const Message& message = *entry_->message;
    // Report rows must return here: they have no typing, attachments or meta labels, whose
    // pointers stay null.
    if (report_) {
        report_->setSource(cleanReportText(message.content));
        return;
    }
    if (plain_) {
        plain_->setText(message.content);
    } else if (body_) {
        // When a reply stops streaming, streamingChanged forces this pass even at the same
        // version, so the finished text is set once through setText.
        if (streaming)
            body_->streamText(message.content);
        else
            body_->setText(message.content);
    }
    typing_->setVisible(streaming);
    // A message without text shows no bubble, unless it is the reply on its way.
    bubble_->setVisible(streaming || !message.content.trimmed().isEmpty());
    attachments_->setText(attachmentNames(message.attachments));
    attachments_->setVisible(!message.attachments.isEmpty());
    meta_->setText(fmtMsgTime(message.createdAt));
    meta_->setVisible(message.createdAt.has_value());
    // Refits after every content change, since a finished bubble's width depends on its text.
    fitBubble();
}

void ChatRowView::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    fitBubble();
}

void ChatRowView::fitBubble() {
    // Report and approval rows have neither a body nor a plain label and keep their layout width;
    // a width of zero before the first layout is skipped.
    if (!bubble_ || (!body_ && !plain_) || width() <= 0)
        return;
    constexpr int padding = 28; // 14 px on each side
    // Example: a 600 px row allows max(120, 456) − 28 = 428 px of content; a 100 px row still
    // allows 120 − 28 = 92 px.
    const int widest = qMax(120, int(width() * 0.76)) - padding;
    int content = widest;
    if (plain_) {
        const QFontMetrics metrics(plain_->font());
        // Plain text is measured wrapped at the widest allowed width, plus 2 px.
        content =
            metrics.boundingRect(QRect(0, 0, widest, 100000), Qt::TextWordWrap, plain_->text())
                .width() +
            2;
    } else if (!streaming_) {
        // The body has no markdown part while its text is empty or only attachments.
        const SafeMarkdown* markdown = body_->markdown();
        // While streaming, content stays at widest, so the streamed text is laid out at one width;
        // a finished reply takes the view's ideal width, or widest when the body has no markdown
        // part.
        if (const MarkdownView* view = markdown ? markdown->markdownView() : nullptr)
            content = view->idealWidth(widest);
    }
    // Clamped to 48 … widest, then padded: content 30 px gives 48 + 28 = 76 px, and content 500 px
    // with widest 428 gives 428 + 28 = 456 px.
    const int bubbleWidth = qBound(48, content, widest) + padding;
    // The fixed width is set only when it differs, so repeated resizes at the same width leave the
    // bubble alone.
    if (bubble_->width() != bubbleWidth || bubble_->minimumWidth() != bubbleWidth)
        bubble_->setFixedWidth(bubbleWidth);
}

} // namespace torvane
