#pragma once

#include <QString>

namespace torvane {

// The first character of a name as one user-perceived character (an emoji or a letter with its
// marks stays whole), or `fallback` for an empty name.
QString avatarInitial(const QString& name, const QString& fallback = QStringLiteral("?"));

} // namespace torvane
