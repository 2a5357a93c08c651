#pragma once

#include <QFrame>
#include <QString>

class QLabel;

namespace torvane {

class MessageBody;
struct AnalystMessage;

// One bubble of the analyst conversation. The user's question: right-aligned, white plain
// text on blue. The analyst's answer: left-aligned, white, its text rendered as markdown by
// the chat's own renderer; "…" while it has no text yet.
class AnalystChatBubble : public QWidget {
    Q_OBJECT
public:
    explicit AnalystChatBubble(const AnalystMessage& message, QWidget* parent = nullptr);

    // Shows `content`; `streaming` while the answer is still growing (rendered at most every
    // few frames until finish()).
    void setContent(const QString& content, bool streaming);
    // Shows the last text at once.
    void finish();

    bool isUser() const { return user_ != nullptr; }
    // What the bubble shows as plain text: the question, or the answer's source.
    QString shownText() const;
    // The answer's markdown body (null for a question).
    MessageBody* body() const { return body_; }

private:
    QFrame* frame_ = nullptr;
    QLabel* user_ = nullptr;
    MessageBody* body_ = nullptr;
    QLabel* pending_ = nullptr; // "…" while the answer is empty
};

} // namespace torvane
