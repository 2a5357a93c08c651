#pragma once

#include <QString>

namespace torvane {

// The top bar's role label: "admin" reads "管理员", "finance" "财务", any other role as it is.
QString topBarRoleLabel(const QString& role);
// The subject key of a teacher from the first subject word its name holds ("" for none).
QString subjectOfTeacher(const QString& name);

} // namespace torvane
