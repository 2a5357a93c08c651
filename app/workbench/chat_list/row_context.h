#pragma once

#include "education/education_context.h"
#include "workbench/model/workbench_types.h"

#include <QPoint>
#include <QString>

#include <memory>
#include <optional>

class QWidget;

namespace torvane {

class ApiClient;

// What a row of the message list reads and asks for, in place of the whole workbench state.
// The chat view makes one for its conversation and shares it with every row it builds (see
// WorkbenchRowContext); a test may hand rows a context of its own. Rows may call it at any time
// while they live: once the workbench is gone it answers as for an empty conversation and does
// nothing.
class RowContext {
public:
    virtual ~RowContext() = default;

    // Whether the conversation is with a digital employee (its replies carry an AI mark).
    virtual bool withDigitalEmployee() const = 0;
    // Whether the user sent the message (their bubbles are on the right).
    virtual bool isMine(const Message& message) const = 0;
    // The name above a bubble in a group; nothing in other conversations.
    virtual std::optional<QString> senderLabel(const Message& message) const = 0;
    // The client that loads attachment pictures and links; null when signed out.
    virtual std::shared_ptr<ApiClient> client() const = 0;
    // Whether a decision on the approval is on its way.
    virtual bool isResolvingApproval(qint64 approvalId) const = 0;

    // The message's context menu (copy, forward, voice to text) over `anchor` at `globalPos`.
    virtual void showMessageMenu(const Message& message, QWidget* anchor, QPoint globalPos) = 0;
    // Sends a decision on the entry's approval ("approved", or "rejected" with its reason)
    // without waiting for it; its outcome shows in the message bar.
    virtual void decideApproval(ChatEntryPtr entry, const QString& decision,
                                std::optional<QString> reason) = 0;
    // What the exercise views under a message are given (client, prompts to the teacher,
    // the message bar); by default nothing to call and nowhere to send.
    virtual EducationContext education() const { return {}; }
};

} // namespace torvane
