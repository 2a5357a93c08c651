#pragma once

#include "workbench/model/workbench_types.h"

#include <QWidget>

#include <memory>

class QVBoxLayout;

namespace torvane {

class ApprovalCard;
class BubbleBlock;
class ChatViewState;
class MessageBody;
class MessageExercisesModel;
class RowContext;

// The view of one row that is not a report: an approval card, or a message's bubble block
// (with, below it, the exercise cards of the message). It re-renders only when its entry's
// version or its streaming flag changes; the reply being streamed renders through the message
// body's streaming path and shows typing dots.
class ChatRowView : public QWidget {
    Q_OBJECT
public:
    ChatRowView(std::shared_ptr<RowContext> context, ChatEntryPtr entry,
                std::shared_ptr<ChatViewState> viewState, QWidget* parent = nullptr);

    // Re-reads the entry; `streaming` tells whether it is the reply being streamed.
    void refresh(bool streaming);
    // Re-reads the names it shows from the lists (the sender label in a group).
    void refreshNames();
    const ChatEntryPtr& entry() const { return entry_; }
    bool isStreaming() const { return streaming_; }
    // The message body of a bubble of another sender, else null.
    MessageBody* body() const;
    BubbleBlock* bubbleBlock() const { return bubble_; }
    ApprovalCard* approvalCard() const { return approval_; }

private:
    ChatEntryPtr entry_;
    quint64 shownVersion_ = 0;
    bool streaming_ = false;
    bool built_ = false;
    QVBoxLayout* layout_;
    BubbleBlock* bubble_ = nullptr;
    std::shared_ptr<MessageExercisesModel> exercises_;
    ApprovalCard* approval_ = nullptr;
};

} // namespace torvane
