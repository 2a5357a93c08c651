#pragma once

#include <QString>

namespace torvane::testing {

// "login-update", "workbench-update": the screens with a newer version published.
bool isUpdateShot(const QString& name);
// Renders one of them to `out`; 0 on success.
int updateShot(const QString& name, const QString& out);

} // namespace torvane::testing
