#pragma once

class QLayout;

namespace torvane {

// Empties `layout` for a rebuild: every item goes, nested layouts with their items. The
// widgets are hidden, taken out of their parent at once (so that findChildren and the next
// layout pass no longer see them) and deleted from the event loop, since the call may come
// from a signal of one of them, a row's own button. Items and nested layouts are deleted now.
void clearLayout(QLayout* layout);

} // namespace torvane
