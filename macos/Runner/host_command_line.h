#pragma once

#include <QByteArrayList>
#include <QStringList>

namespace torvane {

// How many arguments from the start of argv Qt may read: those before the first "--". Qt
// takes its own options ("-style x", "-reverse") from anywhere it looks, so the file names
// after "--" must never reach it.
int qtArgumentCount(int argc, char** argv);

// The files named on the command line (Linux; the desktop entry runs
// "torvane_desktop %F"), made absolute, in order. `arguments` is the program's name, what Qt
// left of the arguments before "--", then "--" and everything after it as given. Before the
// first "--" an argument that starts with "-" is an option and is not a file; after it every
// argument is a file.
QStringList commandLinePaths(const QStringList& arguments);

} // namespace torvane
