#pragma once

#include <QString>

namespace torvane::testing {

// "feedback": the help and feedback chat after a question, its answer streamed.
bool isFeedbackShot(const QString& name);
// Renders it with the fake server's demo data to `out`; 0 on success.
int feedbackShot(const QString& name, const QString& out);

} // namespace torvane::testing
