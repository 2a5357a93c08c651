#pragma once

namespace torvane {

class WorkbenchScreen;

// Registers the intelligence panel with the workbench: it takes the body's place while the
// workbench's intelligence switch is on, with the session's client; its back arrow turns the
// switch off.
void installIntelligencePanel(WorkbenchScreen& screen);

} // namespace torvane
