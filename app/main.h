#pragma once

namespace torvane {

class AppViewController;

// The UI library's entry point: shows the root view inside the host's view controller and
// installs the reader of the "torvane/openFile" channel.
void runApp(AppViewController& controller);

} // namespace torvane
