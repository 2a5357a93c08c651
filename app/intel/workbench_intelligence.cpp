/*
 * Registers a maker for the intelligence panel: it returns no panel without a session client, and
 * the panel's back callback closes intelligence in the screen's state.
 */
#include "intel/workbench_intelligence.h"

#include "intel/intelligence_panel.h"
#include "session/app_state.h"
#include "workbench/model/workbench_panel.h"
#include "workbench/workbench_screen.h"

#include <QPointer>

namespace torvane {

void installIntelligencePanel(WorkbenchScreen& screen) {
    screen.setPanelMaker(WorkbenchPanel::intelligence, [](WorkbenchScreen& on) -> QWidget* {
        const AppState* app = on.state().app();
        if (!app || !app->api)
            return nullptr;
        // The back callback may run after the screen is gone, so it holds a guard rather than a
        // reference.
        const QPointer<WorkbenchScreen> guard(&on);
        return new IntelligencePanel(app->api, [guard] {
            if (guard)
                guard->state().closeIntel();
        });
    });
}

} // namespace torvane
