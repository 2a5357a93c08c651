/*
 * Opens the help and feedback chat by asking for a fresh support session, with feedbackOpening set
 * and Panels touched before and after the request. It closes the chat by clearing feedbackOpen.
 */
#include "workbench/model/feedback_opening.h"

#include "api/outcome.h"
#include "session/app_state.h"

#include <QPointer>

namespace torvane {

FeedbackOpening::FeedbackOpening(WorkbenchLink link, PanelsState& panels)
    : link_(std::move(link))
    , panels_(panels) {}

QCoro::Task<void> FeedbackOpening::open() {
    // The pointer becomes null if this object is destroyed during the await, and it is checked
    // before panels_ is touched again.
    QPointer<FeedbackOpening> self(this);
    const std::shared_ptr<ApiClient> api = link_.api();
    if (!api || panels_.feedbackOpen || panels_.feedbackOpening)
        co_return;
    panels_.feedbackOpening = true;
    link_.touch(WorkbenchAspect::Panels);
    // A new support session at every opening.
    Outcome<FeedbackSession> session = co_await outcomeOf(api->feedbackSession());
    if (!self || !link_.mounted())
        co_return;
    // The opening flag drops on success and failure alike, so a later open() can try again.
    panels_.feedbackOpening = false;
    if (session.ok()) {
        panels_.feedbackSession = session.value();
        panels_.feedbackOpen = true;
    } else {
        link_.showError(QStringLiteral("打开帮助和反馈失败：") + session.failure());
    }
    link_.touch(WorkbenchAspect::Panels);
}

void FeedbackOpening::close() {
    if (!link_.mounted() || !panels_.feedbackOpen)
        return;
    panels_.feedbackOpen = false;
    link_.touch(WorkbenchAspect::Panels);
}

} // namespace torvane
