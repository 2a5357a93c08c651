#pragma once

class QLayout;
class QWidget;

namespace torvane {

// Empties `layout` for a rebuild: every item goes, nested layouts with their items. The
// widgets are hidden, taken out of their parent at once (so that findChildren and the next
// layout pass no longer see them) and deleted from the event loop, since the call may come
// from a signal of one of them, a row's own button. Items and nested layouts are deleted now.
// When the keyboard focus is in one of the widgets that go, it moves to the layout's widget
// first: hiding the focused widget would hand it to the next widget of the window, which may
// be anywhere (a selector of the top bar that a key then changes).
void clearLayout(QLayout* layout);

// Before `leaving` is hidden or disabled: when the keyboard focus is in it, moves the focus to
// `view` (or its nearest enabled ancestor), so that it stays in the view that changes.
void keepFocusIn(QWidget* view, QWidget* leaving);
// Shows or hides, enables or disables `widget`, a part of `view`; when it goes or is disabled
// while it holds the focus, the focus stays in `view` (keepFocusIn).
void setVisibleIn(QWidget* view, QWidget* widget, bool visible);
void setEnabledIn(QWidget* view, QWidget* widget, bool enabled);

} // namespace torvane
