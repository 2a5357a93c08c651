#pragma once

#include "api/chat_records.h"

#include <QString>

#include <optional>

namespace torvane {

class WorkbenchScreenState;

// The name above a bubble in a group (nothing in other conversations): the user's own display
// name (else "我"), a digital employee's name (matched by sender id, else by sender name; else
// the sender name or "数字员工"), or a colleague's sender name (else "同事 #" + id, else "同事").
std::optional<QString> groupSenderLabel(const WorkbenchScreenState& state, const Message& message);

} // namespace torvane
