#pragma once

#include <QString>

namespace torvane::testing {

// "reception": the reception desk with the demo visitors, the first one's transcript open.
bool isReceptionShot(const QString& name);
// Renders it with the fake server's demo data to `out`; 0 on success.
int receptionShot(const QString& name, const QString& out);

} // namespace torvane::testing
