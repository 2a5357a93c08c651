#pragma once

namespace torvane {

class WorkbenchScreen;

// Registers the help and feedback chat with the workbench: it takes the body's place while the
// workbench holds an open support session, with the session's client; "关闭" closes it.
void installFeedbackChat(WorkbenchScreen& screen);

} // namespace torvane
