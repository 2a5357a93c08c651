#pragma once

#include "workbench/workbench_types.h"

#include <QWidget>

class QLabel;
class QVBoxLayout;

namespace torvane {

class MessageBody;
class SafeMarkdown;
class WorkbenchScreenState;

// One row of the open conversation: a chat bubble (the user's own text plain on blue, other
// messages rendered by MessageBody on white), a report card, or an approval card. The row keeps
// its entry and re-renders only when the entry's version changes; the reply being streamed
// renders through the body's streaming path and shows a typing mark.
class ChatRowView : public QWidget {
    Q_OBJECT
public:
    ChatRowView(WorkbenchScreenState& state, ChatEntryPtr entry, QWidget* parent = nullptr);

    // Re-reads the entry; `streaming` tells whether it is the reply being streamed.
    void refresh(bool streaming);
    const ChatEntryPtr& entry() const { return entry_; }
    bool isStreaming() const { return streaming_; }
    // The message body of a bubble of another sender, else null.
    MessageBody* body() const { return body_; }

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    // Bubbles take at most 76 % of the row's width: a finished one as wide as its content
    // needs, the reply being streamed the full width (so its text is laid out at one width).
    void fitBubble();
    void buildMessage();
    void buildReport();
    void buildApproval();

    WorkbenchScreenState& state_;
    ChatEntryPtr entry_;
    quint64 shownVersion_ = 0;
    bool streaming_ = false;
    bool built_ = false;
    QVBoxLayout* layout_;
    QWidget* bubble_ = nullptr;
    MessageBody* body_ = nullptr;
    SafeMarkdown* report_ = nullptr;
    QLabel* plain_ = nullptr;
    QLabel* typing_ = nullptr;
    QLabel* meta_ = nullptr;
    QLabel* attachments_ = nullptr;
};

} // namespace torvane
