#pragma once

#include "workbench/model/workbench_types.h"

#include <QWidget>

#include <memory>

class QLineEdit;
class QPushButton;

namespace torvane {

class ChatViewState;
class RowContext;

// An approval that a digital employee's reply placed into the conversation: its title and
// description, "批准" and "拒绝", and a field for the reason of a rejection. The typed reason is
// kept in the conversation's view state, so it survives the card being rebuilt. While a decision
// is on its way both buttons are disabled; afterwards the card looks as before and the outcome
// shows in the message bar.
class ApprovalCard : public QWidget {
    Q_OBJECT
public:
    ApprovalCard(std::shared_ptr<RowContext> context, ChatEntryPtr entry,
                 std::shared_ptr<ChatViewState> viewState, QWidget* parent = nullptr);

    // Re-reads whether a decision is on its way.
    void refresh();

    QPushButton* approveButton() const { return approve_; }
    QPushButton* rejectButton() const { return reject_; }
    QLineEdit* reasonField() const { return reason_; }

private:
    void decide(const QString& decision);

    std::shared_ptr<RowContext> context_;
    ChatEntryPtr entry_;
    std::shared_ptr<ChatViewState> viewState_;
    QPushButton* approve_;
    QPushButton* reject_;
    QLineEdit* reason_;
};

} // namespace torvane
