/*
 * Opens and closes the help-and-feedback panel. openFeedback sets feedbackOpening while it
 * requests a support session, which blocks a second open during the request. It then stores the
 * session and opens the panel, or shows the failure, touching Panels at each change. closeFeedback
 * only clears feedbackOpen, and the stored session stays until the next opening replaces it.
 */
#include "workbench/model/workbench_screen_state.h"

#include "api/outcome.h"
#include "session/app_state.h"

namespace torvane {

QCoro::Task<void> WorkbenchScreenState::openFeedback() {
    QPointer<WorkbenchScreenState> self(this);
    if (!mounted() || !app_ || !app_->api || panels_.feedbackOpen || panels_.feedbackOpening)
        co_return;
    panels_.feedbackOpening = true;
    touch(WorkbenchAspect::Panels);
    const std::shared_ptr<ApiClient> api = app_->api;
    // A new support session at every opening.
    Outcome<FeedbackSession> session = co_await outcomeOf(api->feedbackSession());
    if (!self || !mounted())
        co_return;
    panels_.feedbackOpening = false;
    if (session.ok()) {
        panels_.feedbackSession = session.value();
        panels_.feedbackOpen = true;
    } else {
        showError(QStringLiteral("打开帮助和反馈失败：") + session.failure());
    }
    touch(WorkbenchAspect::Panels);
}

void WorkbenchScreenState::closeFeedback() {
    if (!mounted() || !panels_.feedbackOpen)
        return;
    panels_.feedbackOpen = false;
    touch(WorkbenchAspect::Panels);
}

} // namespace torvane
