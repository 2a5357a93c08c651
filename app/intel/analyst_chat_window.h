#pragma once

#include "intel/analyst_chat_model.h"

#include <QFrame>
#include <QHash>

class QLabel;
class QLineEdit;
class QPushButton;
class QScrollArea;
class QStackedWidget;
class QToolButton;
class QVBoxLayout;

namespace torvane {

class AnalystChatBubble;
class AnalystHistoryPane;

// The floating analyst chat window (360 × 520): the gradient header with the history and close
// buttons, then either the history pane or the conversation with its input row. It shows what
// `model` holds and re-reads the parts each change names; the answer on its way grows in its
// own bubble, and the conversation follows its end while it grows.
class AnalystChatWindow : public QFrame {
    Q_OBJECT
public:
    explicit AnalystChatWindow(AnalystChatModel& model, QWidget* parent = nullptr);

    static constexpr int kWidth = 360;
    static constexpr int kHeight = 520;

    // The bubbles shown, oldest first (tests).
    QList<AnalystChatBubble*> bubbles() const;
    AnalystHistoryPane* historyPane() const { return history_; }
    QScrollArea* conversation() const { return scroll_; }

private:
    QWidget* buildHeader();
    QWidget* buildConversation();
    QWidget* buildFoot();
    void refresh(AnalystChatModel::Parts parts);
    void refreshBubbles();
    void growAnswer(quint64 key);
    void finishStreamedBubble();
    void submit();
    // Jumps to the end after the next layout, and keeps following the end as the markdown
    // settles, until the user scrolls.
    void scrollToEnd();

    AnalystChatModel& model_;
    QStackedWidget* panes_ = nullptr;
    QWidget* conversationPage_ = nullptr;
    AnalystHistoryPane* history_ = nullptr;
    QScrollArea* scroll_ = nullptr;
    QVBoxLayout* column_ = nullptr;
    QLabel* greeting_ = nullptr;
    QLineEdit* input_ = nullptr;
    QPushButton* send_ = nullptr;
    QHash<quint64, AnalystChatBubble*> bubbleByKey_;
    std::optional<quint64> streamedKey_; // the bubble that grows token by token
    bool followEnd_ = false;
};

} // namespace torvane
