#pragma once

class QWidget;

namespace torvane {

// Keeps a window of a set width as high as its layout needs at that width, whenever the
// layout changes (a longer text, an error line shown). Qt sizes a window by its layout's
// height for the width of the size hint, not for the width the window is set to, and leaves
// a window with wrapped texts no minimum height: a word-wrapped text of more lines than that
// counted is cut, and the window neither grows nor scrolls. Also for a button that holds a
// layout of labels (a row, a tile): its own size hint knows nothing of them.
void fitHeightToWidth(QWidget* window);

} // namespace torvane
