#pragma once

#include <QStringList>

class QWidget;

namespace torvane::testing {

// What a user would see wrong in `window` as it is shown now, one line per fault, naming the
// widget by its path of object names:
// - a text cut by its box: a word-wrapped label lower than its text needs at its width, a
//   one-line label or a button narrower or lower than its text (elided texts are shortened
//   before they are set, so they fit);
// - a list that hides rows with no scroll bar showing (a combo box's open list shorter than its
//   choices), or a list whose long rows make it scroll sideways (its rows should end in "…");
// - a text cut at its side by a box around it (a column wider than its dialog), unless it
//   scrolls sideways under a scroll bar and does not wrap;
// - two texts drawn over each other (a badge over its button's word too), unless one of them
//   is in a layer placed over the other's on purpose (a floating button over a list);
// - a button, field, text box, spin box, combo box or its open list, menu or scroll bar left in
//   the platform's look: one of Qt's own controls whose frame no style sheet rule styles
//   (controls of our own classes draw themselves), a divider line left in the platform's dark
//   shade, and any message box (its buttons and text are the platform's).
// Only what shows is looked at: hidden widgets and the parts scrolled out of view are not.
QStringList layoutFaults(QWidget& window);

} // namespace torvane::testing
