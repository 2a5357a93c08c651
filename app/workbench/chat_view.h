#pragma once

#include "workbench/workbench_state.h"

#include <QWidget>

#include <unordered_map>

class QLabel;
class QPushButton;
class QScrollArea;
class QStackedLayout;
class QToolButton;
class QVBoxLayout;

namespace torvane {

class ChatRowView;

// The open conversation's rows, oldest at the top, in a scroll area whose scroll bar the model
// drives (ScrollController). Rows are kept by their entry's key across changes, so a change in
// place re-renders one row and a new page only adds rows. Shows a spinner while the first page
// loads, a hint for an empty conversation, the button for older history and the jump-to-bottom
// button.
class ChatView : public QWidget, public ScrollController {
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

    QScrollArea* scrollArea() const { return area_; }
    // The row of an entry key, or null.
    ChatRowView* rowView(quint64 key) const;
    int rowCount() const { return static_cast<int>(rows_.size()); }
    QString hintText() const;
    bool showsSpinner() const;

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void syncRows();
    void refreshRows(const QSet<quint64>& keys, bool all);
    void syncStates();
    void placeJumpButton();

    WorkbenchScreenState& state_;
    QStackedLayout* stack_;
    QLabel* hint_;
    QScrollArea* area_;
    QWidget* content_;
    QVBoxLayout* rowsLayout_;
    QPushButton* loadEarlier_;
    QToolButton* jump_;
    std::unordered_map<quint64, ChatRowView*> rows_;
};

} // namespace torvane
