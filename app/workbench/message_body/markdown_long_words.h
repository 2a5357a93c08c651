#pragma once

#include <QString>

class QTextBlock;

namespace torvane {

// Qt lays out a line that wraps inside a word by measuring the rest of that word first, so a
// word (a stretch without a line-break opportunity, as the layout finds them) costs time in the
// square of its length, and much more when it changes script, direction or format often: 60,000
// characters of "aб" took 15 s at a bubble's width, 60,000 letters "a" half a second. Wrapping
// anywhere lays such text out in linear time, so a document wraps anywhere while one of its blocks
// holds a word longer than markdown_limits::maxWordLength or of more than
// markdown_limits::maxWordRuns runs (of one script, direction and format).
bool holdsOverlongWord(const QTextBlock& block);

// Plain text has no formats to keep, and wrapping a whole document anywhere for one such word
// breaks every other word of it too: this puts a zero-width space after every
// kOverlongWordPiece characters of each overlong word of `text` (one format), so that the layout
// may break such a word there and everything else at word boundaries.
void breakOverlongWords(QString& text);
inline constexpr qsizetype kOverlongWordPiece = 8;

} // namespace torvane
