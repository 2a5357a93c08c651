#pragma once

#include "workbench/chat_list/display_items.h"

#include <QWidget>

#include <memory>

class QLabel;
class QPushButton;
class QVBoxLayout;

namespace torvane {

class ChatViewState;
class RowContext;
class SafeMarkdown;

// One proactive report of a digital employee: a pale blue card with a bar along its left edge,
// "🤖 <title> · 主动汇报" and the cleaned report text as markdown. No time, no attachments.
class ReportCard : public QWidget {
    Q_OBJECT
public:
    ReportCard(const std::shared_ptr<RowContext>& context, ChatEntryPtr entry, const QString& title,
               QWidget* parent = nullptr);

    const ChatEntryPtr& entry() const { return entry_; }
    void setTitle(const QString& title);
    QLabel* header() const { return header_; }
    SafeMarkdown* markdown() const { return markdown_; }

private:
    ChatEntryPtr entry_;
    QLabel* header_;
    SafeMarkdown* markdown_;
};

// A run of consecutive reports. A run of more than one folds to its newest report under a
// header that unfolds it ("▸ 本期 n 条主动汇报 · 已折叠") and folds it again ("▾ 收起 n
// 条主动汇报"). The flag lives in the conversation's view state under the run's key, so a run that
// keeps its key keeps its flag however often its view is rebuilt.
class ReportFoldGroup : public QWidget {
    Q_OBJECT
public:
    ReportFoldGroup(std::shared_ptr<RowContext> context, QList<ChatEntryPtr> reports, FoldKey key,
                    QString title, std::shared_ptr<ChatViewState> viewState,
                    QWidget* parent = nullptr);

    bool isExpanded() const;
    void toggle();
    // Whether it shows these reports as they are now (only its fold flag may have changed
    // since it was built); then it follows the flag.
    bool refresh(const QList<ChatEntryPtr>& reports);
    // The conversation's title changed (its partner was renamed): the cards' headers follow.
    void setTitle(const QString& title);
    // Null for a run of one.
    QPushButton* header() const { return header_; }
    // The cards shown (not the error views of cards that could not be built).
    QList<ReportCard*> cards() const;

private:
    void showCards();
    QWidget* buildCard(const ChatEntryPtr& report);
    bool shownExpanded_ = false;

    std::shared_ptr<RowContext> context_;
    QList<ChatEntryPtr> reports_;
    QList<quint64> versions_;
    FoldKey key_;
    QString title_;
    std::shared_ptr<ChatViewState> viewState_;
    QVBoxLayout* layout_;
    QPushButton* header_ = nullptr;
    QList<QWidget*> shown_; // the cards in order, or the error views in their places
};

} // namespace torvane
