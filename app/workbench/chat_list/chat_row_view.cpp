#include "workbench/chat_list/chat_row_view.h"

#include "education/message_exercises.h"
#include "workbench/chat_list/approval_card.h"
#include "workbench/chat_list/bubble_block.h"
#include "workbench/chat_list/chat_view_state.h"
#include "workbench/chat_list/row_context.h"

#include <QVBoxLayout>

namespace torvane {

ChatRowView::ChatRowView(std::shared_ptr<RowContext> context, ChatEntryPtr entry,
                         std::shared_ptr<ChatViewState> viewState, QWidget* parent)
    : QWidget(parent)
    , entry_(std::move(entry))
    , layout_(new QVBoxLayout(this)) {
    layout_->setContentsMargins(0, 0, 0, 0);
    layout_->setSpacing(0);
    // The row paints nothing itself: when a streamed reply makes it taller, only the new part
    // and what its children mark need painting (without this, the whole row is painted anew).
    setAttribute(Qt::WA_StaticContents);
    if (entry_->approval) {
        setObjectName(QStringLiteral("approvalRow"));
        approval_ = new ApprovalCard(std::move(context), entry_, std::move(viewState));
        layout_->addWidget(approval_);
        return;
    }
    const EducationContext education = context->education();
    bubble_ = new BubbleBlock(std::move(context), entry_);
    setObjectName(bubble_->isMine() ? QStringLiteral("myRow") : QStringLiteral("otherRow"));
    layout_->addWidget(bubble_);
    // The exercise cards of the message, kept by the view state across rebuilt rows.
    if (entry_->message && viewState) {
        exercises_ = viewState->exercises().modelFor(entry_->key, education);
        exercises_->update(*entry_->message);
        // Made inside the row: shown while it has no parent yet (its fetch is on its way), it
        // would open as a window of its own and take the activation from the main window.
        layout_->addWidget(new MessageExercisesView(exercises_, this));
    }
}

MessageBody* ChatRowView::body() const {
    return bubble_ ? bubble_->body() : nullptr;
}

void ChatRowView::refreshNames() {
    if (bubble_)
        bubble_->refreshSenderLabel();
}

void ChatRowView::refresh(bool streaming) {
    const bool streamingChanged = streaming != streaming_;
    if (built_ && entry_->version == shownVersion_ && !streamingChanged)
        return;
    built_ = true;
    shownVersion_ = entry_->version;
    streaming_ = streaming;
    if (bubble_)
        bubble_->refresh(streaming);
    if (exercises_ && entry_->message)
        exercises_->update(*entry_->message);
    if (approval_)
        approval_->refresh();
}

} // namespace torvane
