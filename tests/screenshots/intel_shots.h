#pragma once

#include <QString>

namespace torvane::testing {

// "intel" (the card list), "intel-detail" (one card opened) and "analyst" (the analyst chat
// over the list, with a streamed answer), "intel-end" (the list scrolled to its last card).
bool isIntelShot(const QString& name);
// Renders one of them with the fake server's demo data to `out`; 0 on success.
int intelShot(const QString& name, const QString& out);

} // namespace torvane::testing
