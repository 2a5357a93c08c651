#pragma once

namespace torvane {

// Registers the native services that the UI library uses (version information, application
// directories, the preference store, the credential store and the name resolver). Runs before
// the UI library starts, which reads its stored accounts at once.
void registerGeneratedPlugins();

} // namespace torvane
