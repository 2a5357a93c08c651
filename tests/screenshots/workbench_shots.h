#pragma once

#include <QString>

namespace torvane::testing {

// The workbench against the fake server's demo data and what opens over it:
// "workbench" (a reply mid-stream with an approval card), "reply" (the sales answer, ended),
// "reply-cut" (a reply whose stream closed before its end, with its mark),
// "sidebar", "top-menu" (the "更多" menu open), "profile", "about", "password",
// "password-changed", "account-sheet", "approvals", "tasks", "inbox", "local-command"
// (the approval of a command the server asks to run), "local-command-output" (its output),
// "question-sheet" (an employee's question with its options); with more data than the demo
// holds: "sidebar-long" (40 more employees of long names: the sidebar scrolls), "bubble-menu"
// (a message's menu open), "question-long" (a long question and option),
// "approval-thread-long" (30 comments), "task-cancel-long" (a long task with its cancel
// confirmation open).
// Renders `screen`; 2 for an unknown one.
int workbenchShot(const QString& screen, const QString& out);

} // namespace torvane::testing
