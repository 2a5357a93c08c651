/*
 * Registers a maker that builds the feedback chat panel on demand. It returns nullptr, meaning no
 * panel, while the app state, its client or the feedback session is missing.
 */
#include "feedback/workbench_feedback_chat.h"

#include "feedback/feedback_chat_screen.h"
#include "session/app_state.h"
#include "workbench/model/workbench_panel.h"
#include "workbench/workbench_screen.h"

#include <QPointer>

namespace torvane {

void installFeedbackChat(WorkbenchScreen& screen) {
    screen.setPanelMaker(WorkbenchPanel::feedback, [](WorkbenchScreen& on) -> QWidget* {
        const AppState* app = on.state().app();
        const std::optional<FeedbackSession>& session = on.state().panels().feedbackSession;
        if (!app || !app->api || !session)
            return nullptr;
        // The close callback can outlive the workbench, and the QPointer turns a late call into a
        // no-op.
        const QPointer<WorkbenchScreen> guard(&on);
        return new FeedbackChatScreen(app->api, *session, [guard] {
            if (guard)
                guard->state().feedback().close();
        });
    });
}

} // namespace torvane
