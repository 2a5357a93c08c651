/*
 * Gives the workbench a maker that builds the reception panel from the session's client, with a
 * back callback that closes reception.
 */
#include "reception/workbench_reception.h"

#include "reception/reception_panel.h"
#include "session/app_state.h"
#include "workbench/model/workbench_panel.h"
#include "workbench/workbench_screen.h"

#include <QPointer>

namespace torvane {

void installReceptionPanel(WorkbenchScreen& screen) {
    screen.setPanelMaker(WorkbenchPanel::reception, [](WorkbenchScreen& on) -> QWidget* {
        const AppState* app = on.state().app();
        // Without a session or client no panel is made.
        if (!app || !app->api)
            return nullptr;
        QString userName;
        // An empty display name falls back to the username.
        if (app->user)
            userName =
                app->user->displayName.isEmpty() ? app->user->username : app->user->displayName;
        // The panel may outlive the screen; the QPointer goes null then, so a late back press does
        // nothing.
        const QPointer<WorkbenchScreen> guard(&on);
        return new ReceptionPanel(
            app->api,
            [guard] {
                if (guard)
                    guard->state().closeReception();
            },
            userName);
    });
}

} // namespace torvane
