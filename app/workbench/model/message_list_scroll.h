#pragma once

#include "workbench/model/workbench_types.h"

#include <QObject>

#include <functional>

namespace torvane {

// The message list's scroll position as the model needs it; the chat view implements it on its
// scroll bar, tests with a plain object.
class ScrollController {
public:
    virtual ~ScrollController() = default;
    virtual bool hasPosition() const = 0;
    virtual double offset() const = 0;
    virtual double maxExtent() const = 0;
    virtual void jumpTo(double offset) = 0;
};

// The model's side of the message list's scrolling: the loop that follows the list's end while
// it still grows, the offset kept while older rows go before the shown ones, and the jump
// button's flag (ScrollState). Its steps are delays owned by this object, scaled with Timing;
// each does nothing while `active` says no. Emits jumpButtonChanged when the flag changes.
class MessageListScroll : public QObject {
    Q_OBJECT
public:
    explicit MessageListScroll(std::function<bool()> active, QObject* parent = nullptr);

    // The list's scroll bar, or null while there is none; not owned.
    void attach(ScrollController* controller) { controller_ = controller; }
    // The list's offset, 0 without a position.
    double offset() const;
    const ScrollState& state() const { return state_; }
    // A scroll to the end is running: the list follows its growing end.
    bool followingEnd() const { return bottomLoop_.running; }

    // Follows the end until it has not grown for three steps, at most 4000 ms. One loop runs
    // however often it is asked for: a call while it runs starts its count afresh.
    void scrollToBottom();
    // Jumps back to `offset` at the next turn and 120, 300 and 600 ms later.
    void restoreAnchor(double offset);
    // The list moved or its extent changed: the jump button shows when the list is more than
    // 300 px above its end (not while one of the loops drives it).
    void onScrollChanged();

signals:
    void jumpButtonChanged();

private:
    void scrollStep();
    void anchorJump(double offset);
    void endAnchorRestore();
    void updateAutoScrolling();

    std::function<bool()> active_;
    ScrollController* controller_ = nullptr;
    ScrollState state_;
    struct BottomLoop {
        bool running = false;
        double lastExtent = -1;
        int unchanged = 0;
        int elapsedMs = 0;
    } bottomLoop_;
    int anchorRestores_ = 0;
};

} // namespace torvane
