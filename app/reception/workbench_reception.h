#pragma once

namespace torvane {

class WorkbenchScreen;

// Registers the reception desk with the workbench: it takes the body's place while the
// workbench's reception switch is on, with the session's client and the signed-in user's
// name; its back arrow turns the switch off.
void installReceptionPanel(WorkbenchScreen& screen);

} // namespace torvane
