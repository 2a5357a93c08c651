#pragma once

#include "workbench/chat_list/chat_list_view.h"
#include "workbench/chat_list/display_items.h"
#include "workbench/model/workbench_screen_state.h"

#include <QWidget>

#include <memory>

class QAbstractButton;
class QKeyEvent;
class QLabel;
class QStackedLayout;

namespace torvane {

class ChatRowView;
class ChatViewState;
class RowContext;

// The message area of the chat panel: a spinner while the first page loads, a hint for an
// empty conversation, otherwise the open conversation's display items (rows that are not
// reports, and runs of reports folded into one item) in a list that builds only what is near
// the viewport, oldest at the top, with "加载更早的消息" first while older history exists. The
// model drives the list's scrolling through ScrollController. The arrow keys scroll it by
// 90 px; a round button jumps to the end while the model says the end is far.
//
// Each conversation (by kind and id) gets a fresh list and a fresh view state: fold flags and
// typed rejection reasons live there, not in the row widgets, which come and go with scrolling.
class ChatView : public QWidget, public ScrollController, private ChatListSource {
    Q_OBJECT
public:
    explicit ChatView(WorkbenchScreenState& state, QWidget* parent = nullptr);
    ~ChatView() override;

    void refresh(const WorkbenchChanges& changes);

    // ScrollController
    bool hasPosition() const override;
    double offset() const override;
    double maxExtent() const override;
    void jumpTo(double offset) override;

    ChatListView* list() const { return list_; }
    QAbstractButton* jumpButton() const { return jump_; }
    // The display items of the open conversation (without the button for older history).
    const QList<DisplayItem>& displayItems() const { return items_; }
    int chatChildrenCount() const { return static_cast<int>(items_.size()); }
    // The built widget of display item `index` (a ChatRowView or a ReportFoldGroup), or null
    // while it is not built.
    QWidget* chatChildAt(int index) const;
    // The built row of an entry key (not for reports), or null.
    ChatRowView* rowView(quint64 key) const;
    // The button for older history while it is built, else null.
    QWidget* loadEarlierButton() const;
    const std::shared_ptr<ChatViewState>& viewState() const { return viewState_; }
    QString hintText() const;
    bool showsSpinner() const;
    // The keys of the message area: the arrows scroll 90 px down or up, clamped, key presses
    // only; the copy key copies the text selected in a row.
    bool onDetailKey(QKeyEvent* event);

    static constexpr int kArrowStep = 90;
    static constexpr int kArrowMs = 120;
    static constexpr int kJumpMs = 260;

private:
    // ChatListSource
    int itemCount() const override;
    ListItemKey itemKey(int index) const override;
    quint64 itemVersion(int index) const override;
    int estimateHeight(int index, int width) const override;
    QWidget* createItem(int index) override;
    bool updateItem(QWidget* widget, int index) override;

    QWidget* buildItem(int index);
    QString listKey() const;
    void rebuildItems();
    void syncStates();
    // The built rows re-read the names they show from the lists.
    void followNames();
    // The display item of list item `index`; null for the button for older history.
    const DisplayItem* itemOf(int index) const;
    int firstItem() const { return hasMore_ ? 1 : 0; }

    WorkbenchScreenState& state_;
    QStackedLayout* stack_;
    QLabel* hint_;
    ChatListView* list_;
    QAbstractButton* jump_;
    QList<DisplayItem> items_;
    QHash<quint64, int> itemOfEntry_; // entry key -> display item
    bool hasMore_ = false;
    ChatEntryPtr streaming_;
    QString shownKey_;
    std::shared_ptr<ChatViewState> viewState_;
    std::shared_ptr<RowContext> rowContext_; // what the rows read and ask of the state
};

} // namespace torvane
