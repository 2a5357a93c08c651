#pragma once

#include "workbench/model/workbench_types.h"

#include <QFrame>
#include <QPointer>

class QLabel;
class QPropertyAnimation;
class QScrollArea;

namespace torvane {

class WorkbenchScreenState;
class MentionRows;

// The "@" completion of the composer in group chats: the candidates of the model's mention
// state in rows of exactly 42 px (4 px above and below the list), at most 220 px high, the
// highlighted row tinted; or "没有匹配的成员". A click on a row selects it.
class MentionPopup : public QFrame {
    Q_OBJECT
public:
    explicit MentionPopup(WorkbenchScreenState& state, QWidget* parent = nullptr);

    // Re-reads the candidates and the highlight; a new set of candidates starts at the top.
    void refresh();
    // Scrolls (in 180 ms) so that the highlighted row is whole in view; nothing when it is.
    void ensureMentionVisible();

    QScrollArea* scrollArea() const { return scroll_; }
    QWidget* rows() const;
    QLabel* emptyLabel() const { return empty_; }
    // A row's rectangle in rows().
    static QRect rowRect(int index, int width);
    // Where ensureMentionVisible would scroll to from `offset` in a viewport `viewport` px high;
    // nothing when the row is in view already.
    static std::optional<double> scrollTargetFor(int index, double offset, double viewport);
    bool isScrolling() const;

    static constexpr int kRowHeight = 42;
    static constexpr int kListPadding = 4;
    static constexpr int kMaxHeight = 220;
    static constexpr int kScrollMs = 180;

private:
    void fitHeight();

    WorkbenchScreenState& state_;
    QScrollArea* scroll_;
    MentionRows* rows_;
    QLabel* empty_;
    QPropertyAnimation* animation_;
    quint64 revision_ = 0;
};

} // namespace torvane
