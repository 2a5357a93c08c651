/*
 * Implements the chat rows' context over a WorkbenchScreenState held as a QPointer. Every query
 * and action first checks that pointer; once the state is deleted, queries answer false, null,
 * nullopt or an empty context, and actions do nothing.
 */
#include "workbench/workbench_row_context.h"

#include "education/workbench_education.h"
#include "session/app_state.h"
#include "util/detached_task.h"
#include "util/log_categories.h"
#include "workbench/bubble_menu.h"
#include "workbench/chat_list/sender_label.h"
#include "workbench/model/workbench_screen_state.h"

namespace torvane {

WorkbenchRowContext::WorkbenchRowContext(WorkbenchScreenState& state, QWidget* dialogHost)
    : state_(&state)
    , dialogHost_(dialogHost) {}

bool WorkbenchRowContext::withDigitalEmployee() const {
    // Only an open conversation of kind de counts as one with a digital employee.
    return state_ && state_->conversation().kind == ConvKind::de;
}

bool WorkbenchRowContext::isMine(const Message& message) const {
    return state_ && state_->isMine(message);
}

std::optional<QString> WorkbenchRowContext::senderLabel(const Message& message) const {
    if (!state_)
        return std::nullopt;
    return groupSenderLabel(*state_, message);
}

std::shared_ptr<ApiClient> WorkbenchRowContext::client() const {
    // Null when either the state or its app is gone; otherwise the app's shared API client.
    const AppState* app = state_ ? state_->app() : nullptr;
    return app ? app->api : nullptr;
}

bool WorkbenchRowContext::isResolvingApproval(qint64 approvalId) const {
    return state_ && state_->isResolvingApproval(approvalId);
}

void WorkbenchRowContext::showMessageMenu(const Message& message, QWidget* anchor,
                                          QPoint globalPos) {
    if (state_)
        showBubbleMenu(*state_, message, anchor, globalPos);
}

void WorkbenchRowContext::decideApproval(ChatEntryPtr entry, const QString& decision,
                                         std::optional<QString> reason) {
    // The card that asked may be gone when the answer comes.
    if (state_)
        startDetached(lcWorkbench, "deciding an approval",
                      state_->resolveApproval(std::move(entry), decision, std::move(reason)));
}

EducationContext WorkbenchRowContext::education() const {
    if (!state_)
        return {};
    // dialogHost_ may already be null here, in which case the education context gets a null host.
    return workbenchEducationContext(*state_, dialogHost_.data());
}

} // namespace torvane
