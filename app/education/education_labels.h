#pragma once

#include <QString>

namespace torvane {

// The Chinese names of the server's keys for subjects ("math": "数学"), question types
// ("single": "单选") and difficulties ("easy": "简单"). A key the table lacks, an empty one
// included, comes back as it is.
QString subjLabel(const QString& key);
QString typeLabel(const QString& key);
QString diffLabel(const QString& key);

} // namespace torvane
