#pragma once

#include <QString>

namespace torvane::testing {

// The education edition's screens, signed in to the demo tenant "bright-school" as its teacher:
// "edu-reply" (the maths teacher's reply that ends with a paper of exercise cards),
// "edu-exam" (the unit exam under way, with its countdown), "edu-dashboard" (the learning
// dashboard) and the dashboard's other dialogs: "edu-history", "edu-diagnosis", "edu-wrong-book",
// "edu-bank", "edu-flag-review", "edu-sheet" (the answer sheet), and "grade-popup" (the
// workbench with the grade selector's list open). Renders `screen` to `out`; 2 for an unknown
// screen, 1 when it failed.
int educationShot(const QString& screen, const QString& out);

} // namespace torvane::testing
