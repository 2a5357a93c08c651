#pragma once

#include <QString>

#include <functional>

namespace torvane {

// Writes one diagnostic line ("[tag] ...") to the standard output. Tests may observe the lines.
void logLine(const QString& line);
void setLogObserver(std::function<void(const QString&)> observer);

} // namespace torvane
