#pragma once

#include "education/education_context.h"

class QWidget;

namespace torvane {

class WorkbenchScreen;
class WorkbenchScreenState;

// The education views' context inside the workbench: the session's client, prompts put into
// the composer and sent to the open teacher (more exercises for a paper with its id), and the
// workbench's message bar. Dialogs open over `host`.
EducationContext workbenchEducationContext(WorkbenchScreenState& state, QWidget* host);

// Connects the workbench's education hooks: the answer sheet a finished reply opens, and the
// "paper_appended" events of replies, which go to the paper views on the bus.
void installEducationHooks(WorkbenchScreenState& state, QWidget* host);

// Gives the top bar's dashboard buttons the learning dashboard: the selected grade, the track
// for a senior grade, review for an admin, and the open teacher's subject for its own button.
void installLearningDashboard(WorkbenchScreen& screen);

} // namespace torvane
