#pragma once

#include <QString>

namespace torvane::testing {

// "reception": the reception desk with the demo visitors, the first one's transcript open;
// "reception-long": the same with 30 more visitors of long names, so that the queue scrolls.
bool isReceptionShot(const QString& name);
// Renders it with the fake server's demo data to `out`; 0 on success.
int receptionShot(const QString& name, const QString& out);

} // namespace torvane::testing
