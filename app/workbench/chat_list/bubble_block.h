#pragma once

#include "workbench/model/workbench_types.h"

#include <QWidget>

#include <map>
#include <memory>

class QLabel;
class QVBoxLayout;

namespace torvane {

class AttachmentThumb;
class CardFrame;
class MessageBody;
class TimeLine;
class RowContext;
class TypingDots;

// One message as a chat bubble, on the right for the user's own messages and on the left for
// everyone else's, at most 76 % of the row wide: the sender's name in a group, the bubble (the
// user's own text plain and white on blue, never markdown; other text rendered on white, with
// typing dots under the reply that streams, and "回复中断" under one that was cut short), the
// attachments and the time.
class BubbleBlock : public QWidget {
    Q_OBJECT
public:
    BubbleBlock(std::shared_ptr<RowContext> context, ChatEntryPtr entry, QWidget* parent = nullptr);

    // Re-reads the entry; `streaming`: it is the reply on its way.
    void refresh(bool streaming);
    // Re-reads the sender's name (the lists may have renamed them).
    void refreshSenderLabel();

    bool isMine() const { return mine_; }
    // The parts, for the views around and for tests; null when not shown.
    CardFrame* bubble() const { return bubble_; }
    MessageBody* body() const { return body_; }
    QLabel* plainText() const { return plain_; }
    TypingDots* typingDots() const { return dots_; }
    QLabel* cutMark() const { return cutMark_; }
    QLabel* senderLabel() const { return sender_; }
    TimeLine* timeLine() const { return timeLine_; }
    QWidget* attachmentsRow() const { return attachments_; }
    int thumbCount() const { return static_cast<int>(thumbs_.size()); }

    static constexpr double kWidthShare = 0.76;

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void syncAttachments(const QList<Attachment>& attachments);
    void syncCutMark(bool cut);
    // A bubble is as wide as its content needs, up to 76 % of the row.
    void fitBubble();

    std::shared_ptr<RowContext> context_;
    ChatEntryPtr entry_;
    bool mine_ = false;
    Qt::Alignment side_;
    bool streaming_ = false;
    bool bubbleWanted_ = true; // shown with the row unless hidden
    QVBoxLayout* layout_;
    QLabel* sender_ = nullptr;
    CardFrame* bubble_ = nullptr;
    QVBoxLayout* bubbleLayout_ = nullptr;
    MessageBody* body_ = nullptr;
    QLabel* plain_ = nullptr;
    TypingDots* dots_ = nullptr;
    QLabel* cutMark_ = nullptr;                  // under a reply that was cut short
    QWidget* attachments_ = nullptr;             // made with the first attachment
    std::map<QString, AttachmentThumb*> thumbs_; // by storage key, else name, else position
    TimeLine* timeLine_ = nullptr;
};

} // namespace torvane
