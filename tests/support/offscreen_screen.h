#pragma once

#include <QSize>

namespace torvane::testing {

// Called before the QApplication is made: on the offscreen platform, one screen of `size`
// instead of its own of 800×600. Qt keeps menus and dialogs inside
// their screen, so over a window larger than that screen they opened pushed to its left and
// top edges, not where they open over the window on a real screen. Elsewhere it does nothing.
void useOffscreenScreen(QSize size);

} // namespace torvane::testing
