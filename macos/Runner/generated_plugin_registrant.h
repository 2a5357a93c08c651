#pragma once

namespace torvane {

// Registers the native services that the UI library uses (file picker, version information,
// clipboard, application directories, preference store, URL launcher, credential store, name
// resolver, file opener). Runs before the UI library starts, which reads its stored accounts at
// once.
void registerGeneratedPlugins();

} // namespace torvane
