#pragma once

#include <QStringList>

class QApplication;

namespace torvane {

// Everything the host does once its QApplication exists: names the application (where its
// settings live), shows the main window, hands over the files named on the command line
// (`arguments`, see commandLinePaths), and runs the event loop until the last window closes.
// Returns the event loop's exit code.
int runHost(QApplication& app, const QStringList& arguments);

} // namespace torvane
