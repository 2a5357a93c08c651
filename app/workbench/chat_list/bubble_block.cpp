#include "workbench/chat_list/bubble_block.h"

#include "platform/clock_tick.h"
#include "ui/flow_layout.h"
#include "ui/theme.h"
#include "util/text_helpers.h"
#include "workbench/attachments/attachment_thumb.h"
#include "workbench/chat_list/chat_widgets.h"
#include "workbench/chat_list/row_context.h"
#include "workbench/chat_list/typing_dots.h"
#include "workbench/message_body/active_selection.h"
#include "workbench/message_body/markdown_view.h"
#include "workbench/message_body/message_body.h"

#include <QFontMetrics>
#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

namespace torvane {

namespace {

constexpr int kPadH = 14;
constexpr int kPadV = 10;

QString senderLabelText(const QString& name) {
    return isolatedName(name) + QStringLiteral("：");
}

QString thumbKey(const Attachment& attachment, int position) {
    if (attachment.key && !attachment.key->isEmpty())
        return QStringLiteral("k:") + *attachment.key;
    if (attachment.name && !attachment.name->isEmpty())
        return QStringLiteral("n:") + *attachment.name;
    return QStringLiteral("#") + QString::number(position);
}

} // namespace

BubbleBlock::BubbleBlock(std::shared_ptr<RowContext> context, ChatEntryPtr entry, QWidget* parent)
    : QWidget(parent)
    , context_(std::move(context))
    , entry_(std::move(entry))
    , layout_(new QVBoxLayout(this)) {
    const Message& message = *entry_->message;
    mine_ = context_->isMine(message);
    setObjectName(mine_ ? QStringLiteral("myBubble") : QStringLiteral("otherBubble"));
    side_ = mine_ ? Qt::AlignRight : Qt::AlignLeft;
    const Qt::Alignment side = side_;
    layout_->setContentsMargins(0, 0, 0, 12);
    layout_->setSpacing(0);
    setAttribute(Qt::WA_StaticContents); // paints nothing itself (see ChatRowView)

    if (const std::optional<QString> label = context_->senderLabel(message)) {
        auto* line = new QWidget;
        auto* row = new QHBoxLayout(line);
        row->setContentsMargins(0, 0, 0, 4);
        row->setSpacing(4);
        sender_ =
            plainLabel(senderLabelText(*label), 12, QFont::DemiBold, theme::chat::senderLabel);
        sender_->setObjectName(QStringLiteral("senderLabel"));
        row->addWidget(sender_);
        if (message.role == QLatin1String("assistant"))
            row->addWidget(new AiBadge);
        layout_->addWidget(line, 0, side);
    }

    bubble_ = new CardFrame(
        CardFrame::Look{mine_ ? theme::chat::blue : QColor(Qt::white), std::nullopt, 12, {}, true});
    bubble_->setObjectName(QStringLiteral("bubble"));
    bubbleLayout_ = new QVBoxLayout(bubble_);
    bubbleLayout_->setContentsMargins(kPadH, kPadV, kPadH, kPadV + 2); // 2: the shadow
    bubbleLayout_->setSpacing(8);
    if (mine_) {
        // The user's own text is never rendered as markdown.
        plain_ = plainLabel(QString(), 14);
        plain_->setObjectName(QStringLiteral("ownText"));
        // White, and selected in light blue (a style sheet: see plainLabel()).
        plain_->setStyleSheet(
            QStringLiteral("color: white; selection-color: white; selection-background-color: %1;")
                .arg(theme::cssColor(theme::chat::ownSelection)));
        plain_->setWordWrap(true);
        plain_->setTextInteractionFlags(Qt::TextSelectableByMouse);
        // A click selects but leaves the keyboard with the message list (arrow keys scroll),
        // and the bubble's own menu replaces the label's.
        plain_->setFocusPolicy(Qt::NoFocus);
        plain_->setContextMenuPolicy(Qt::NoContextMenu);
        ActiveSelection::follow(plain_); // copied with the list's copy key
        bubbleLayout_->addWidget(plain_);
    } else {
        body_ = new MessageBody;
        // A streamed reply renders on its own timer: its bubble follows each render.
        connect(body_, &MessageBody::rendered, this, &BubbleBlock::fitBubble);
        bubbleLayout_->addWidget(body_);
    }
    bubble_->setContextMenuHandler([this](QPoint globalPos) {
        if (entry_->message)
            context_->showMessageMenu(*entry_->message, bubble_, globalPos);
    });
    layout_->addWidget(bubble_, 0, side);

    timeLine_ = new TimeLine(!mine_ && context_->withDigitalEmployee());
    layout_->addWidget(timeLine_, 0, side);
    // "HH:mm" of today becomes "MM-dd HH:mm" once the day has turned.
    ClockTick::follow(this, [this] {
        if (entry_->message)
            timeLine_->setText(fmtMsgTime(entry_->message->createdAt));
    });
}

void BubbleBlock::refreshSenderLabel() {
    if (!sender_)
        return;
    const std::optional<QString> label = context_->senderLabel(*entry_->message);
    if (label && sender_->text() != senderLabelText(*label))
        sender_->setText(senderLabelText(*label));
}

void BubbleBlock::refresh(bool streaming) {
    const Message& message = *entry_->message;
    const bool wasStreaming = streaming_;
    streaming_ = streaming;
    if (plain_) {
        plain_->setText(message.content);
    } else if (streaming) {
        body_->streamText(message.content);
    } else if (wasStreaming || body_->text() != message.content) {
        // A body shown for the first time is laid out as wide as its content may want (the
        // bubble reads its width from that layout without another one); the bubble then lays
        // it out once more at the width it gives it.
        if (!body_->markdown())
            body_->resize(MarkdownView::kMeasureWidth, body_->height());
        body_->setText(message.content);
    }
    if (streaming && !dots_) {
        dots_ = mine_ ? new TypingDots(Qt::white, theme::chat::blue)
                      : new TypingDots(theme::chat::blue, Qt::white);
        bubbleLayout_->addWidget(dots_, 0, Qt::AlignLeft);
    } else if (!streaming && dots_) {
        // The dots and their animation end with the reply.
        delete dots_;
        dots_ = nullptr;
    }
    syncCutMark(entry_->cut && !streaming);
    if (body_) {
        // A finished body that shows nothing takes no place: the cut mark alone sits where a
        // text would, as far from the bubble's edges.
        const bool bodyWanted = streaming || !body_->isBlank();
        if (body_->isHidden() == bodyWanted)
            body_->setVisible(bodyWanted);
    }
    // A message without text shows no bubble, unless it is the reply on its way or one cut
    // short. Only a change is passed on: showing a child lays its parent out at once, whatever
    // its size.
    const bool bubbleWanted = streaming || cutMark_ || !message.content.trimmed().isEmpty();
    if (bubbleWanted != bubbleWanted_) {
        bubbleWanted_ = bubbleWanted;
        bubble_->setVisible(bubbleWanted);
    }
    syncAttachments(message.attachments);
    timeLine_->setText(fmtMsgTime(message.createdAt));
    fitBubble();
}

void BubbleBlock::syncCutMark(bool cut) {
    if (cut == (cutMark_ != nullptr))
        return;
    if (!cut) {
        delete cutMark_;
        cutMark_ = nullptr;
        return;
    }
    cutMark_ =
        plainLabel(QStringLiteral("⚠️ 回复中断"), 12, QFont::Normal, theme::chat::cutMark);
    cutMark_->setObjectName(QStringLiteral("cutMark"));
    cutMark_->setToolTip(
        QStringLiteral("回复在完成前中断，这里只有已收到的部分；服务器保存了完整回复后会自动替换"));
    bubbleLayout_->addWidget(cutMark_, 0, Qt::AlignLeft);
}

void BubbleBlock::syncAttachments(const QList<Attachment>& attachments) {
    std::map<QString, AttachmentThumb*> kept;
    QList<std::pair<QString, Attachment>> wanted;
    for (int i = 0; i < attachments.size(); ++i)
        wanted.append({thumbKey(attachments[i], i), attachments[i]});
    bool same = wanted.size() == static_cast<qsizetype>(thumbs_.size());
    for (const auto& [key, attachment] : wanted)
        same = same && thumbs_.count(key);
    if (same)
        return;
    if (!attachments_) {
        attachments_ = new QWidget;
        attachments_->setObjectName(QStringLiteral("attachments"));
        new FlowLayout(attachments_, 6, 6);
        layout_->insertWidget(layout_->indexOf(timeLine_), attachments_, 0, side_);
        attachments_->setMaximumWidth(std::max(120, int(width() * kWidthShare)));
    }
    QLayout* flow = attachments_->layout();
    for (auto& [key, thumb] : thumbs_) {
        flow->removeWidget(thumb);
        kept[key] = thumb;
    }
    thumbs_.clear();
    const std::shared_ptr<ApiClient> client = context_->client();
    for (const auto& [key, attachment] : wanted) {
        AttachmentThumb* thumb = nullptr;
        if (auto it = kept.find(key); it != kept.end()) {
            thumb = it->second;
            kept.erase(it);
        } else {
            thumb = new AttachmentThumb(attachment, client, false, {});
        }
        flow->addWidget(thumb);
        thumbs_[key] = thumb;
    }
    for (auto& [key, thumb] : kept)
        delete thumb;
    attachments_->setVisible(!thumbs_.empty());
}

void BubbleBlock::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    fitBubble();
}

void BubbleBlock::fitBubble() {
    if (width() <= 0)
        return;
    const int widest = std::max(120, int(width() * kWidthShare));
    if (attachments_ && attachments_->maximumWidth() != widest)
        attachments_->setMaximumWidth(widest);
    const int inner = widest - 2 * kPadH;
    int content = inner;
    if (plain_) {
        const QFontMetrics metrics(plain_->font());
        content =
            metrics.boundingRect(QRect(0, 0, inner, 1 << 20), Qt::TextWordWrap, plain_->text())
                .width() +
            2;
    } else {
        // The body has no markdown part while its text is empty or only attachments. A reply
        // on its way is measured as a finished one (the view keeps the widest width its text
        // has needed, and measures only short texts), so that it grows with its text and
        // keeps its width at the end.
        // A body that shows nothing (a reply cut before its text) takes no width: the bubble
        // is as wide as the typing dots or the cut mark under it.
        const SafeMarkdown* markdown = body_->markdown();
        const MarkdownView* view =
            markdown && !markdown->isHidden() ? markdown->markdownView() : nullptr;
        if (view)
            content = view->idealWidth(inner);
        else if (streaming_ || body_->isBlank())
            content = 0;
        if (dots_)
            content = std::max(content, dots_->sizeHint().width());
        if (cutMark_)
            content = std::max(content, cutMark_->sizeHint().width());
    }
    const int bubbleWidth = std::clamp(content, 48, inner) + 2 * kPadH;
    if (bubble_->minimumWidth() != bubbleWidth || bubble_->maximumWidth() != bubbleWidth)
        bubble_->setFixedWidth(bubbleWidth);
}

} // namespace torvane
