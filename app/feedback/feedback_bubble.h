#pragma once

#include "feedback/feedback_message.h"

#include <QWidget>

#include <functional>

class QFrame;
class QLabel;
class QVBoxLayout;

namespace torvane {

class FeedbackAttachmentTile;

// One message of the feedback chat as a row: the user's on the right in blue, the assistant's
// on the left in white with a thin bottom rule, a colleague's on the left in light blue. The
// bubble (at most 520 px wide) holds the attachment tiles, the selectable plain text (none
// when empty) and the caption "我", "AI 支持" or "人工同事".
class FeedbackBubble : public QWidget {
    Q_OBJECT
public:
    FeedbackBubble(const FeedbackMessage& message, std::function<void(const Attachment&)> onOpen,
                   QWidget* parent = nullptr);

    // Shows the message again where it changed (a growing answer changes only its text).
    void setMessage(const FeedbackMessage& message);
    const FeedbackMessage& message() const { return message_; }
    QList<FeedbackAttachmentTile*> tiles() const { return tiles_; }

    static constexpr int kMaxWidth = 520;
    // Characters measured for the bubble's width; a longer text fills the bubble anyway.
    static constexpr qsizetype kMeasuredChars = 4000;

private:
    void showText();
    void applyLook();
    void rebuildTiles();

    FeedbackMessage message_;
    std::function<void(const Attachment&)> onOpen_;
    QFrame* bubble_;
    QVBoxLayout* tilesColumn_;
    QList<FeedbackAttachmentTile*> tiles_;
    QLabel* text_;
    QLabel* caption_;
};

} // namespace torvane
