#pragma once

#include <QString>

namespace torvane::testing {

// The workbench against the fake server's demo data and what opens over it:
// "workbench" (a reply mid-stream with an approval card), "reply" (the sales answer, ended),
// "reply-cut" (a reply whose stream closed before its end, with its mark),
// "sidebar", "top-menu" (the "更多" menu open), "profile", "about", "password",
// "password-changed", "account-sheet", "approvals", "tasks", "inbox", "local-command"
// (the approval of a command the server asks to run), "local-command-output" (its output),
// "question-sheet" (an employee's question with its options).
// Renders `screen`; 2 for an unknown one.
int workbenchShot(const QString& screen, const QString& out);

} // namespace torvane::testing
