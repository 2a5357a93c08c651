#pragma once

#include <QString>

namespace torvane {

// A command as the approval dialog shows it: every character that could hide or reorder what
// runs is made visible, and nothing else changes. C0 controls and DEL show as their control
// pictures ("␛", "␍"), a line break as "↵" before the break itself, a tab as "⇥" before it;
// C1 controls, bidirectional embeddings, overrides and isolates, zero-width and other invisible
// format characters and the line and paragraph separators show as "[U+XXXX]".
QString withVisibleControls(const QString& text);

} // namespace torvane
