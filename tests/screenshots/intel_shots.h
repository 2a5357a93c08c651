#pragma once

#include <QString>

namespace torvane::testing {

// "intel" (the card list) and "intel-detail" (one card opened).
bool isIntelShot(const QString& name);
// Renders one of them with the fake server's demo data to `out`; 0 on success.
int intelShot(const QString& name, const QString& out);

} // namespace torvane::testing
