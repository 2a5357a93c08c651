#pragma once

#include <QString>

#include <optional>

namespace torvane {

// The label of an approval's action key: a known key gives its Chinese name, an absent or empty
// one "—", any other key itself with "_" and "-" shown as spaces.
QString approvalActionName(const std::optional<QString>& action);

} // namespace torvane
