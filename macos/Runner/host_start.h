#pragma once

class QApplication;

namespace torvane {

// Everything the host does once its QApplication exists: names the application (where its
// settings live), shows the main window, hands over the files named on the command line, and
// runs the event loop until the last window closes. Returns the event loop's exit code.
int runHost(QApplication& app);

} // namespace torvane
