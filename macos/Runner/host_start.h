#pragma once

#include <QStringList>

class QApplication;

namespace torvane {

class AppDelegate;
class InstanceEndpoint;
class MainWindow;

// Everything the host does once its QApplication exists: names the application (where its
// settings live), becomes the user's one client or hands the files named on the command line
// (`arguments`, see commandLinePaths) to the client that runs already and ends, shows the main
// window, and runs the event loop until the last window closes. Returns the exit code.
int runHost(QApplication& app, const QStringList& arguments);

// Files that later starts hand over go where the files of this start went, after the window
// has come to the front.
void acceptLaterStarts(InstanceEndpoint& endpoint, AppDelegate& delegate, MainWindow& window);

} // namespace torvane
