#pragma once

#include "education/education_context.h"

namespace torvane {

class EducationDialog;

// "🛠 纠错审核": the pending reports of faulty exercises, loaded once, each approved (with a
// corrected version when its form is open) or rejected; a decided report leaves the list.
// For admins; the server refuses others. Returned open (deleted when closed).
EducationDialog* showFlagReview(const EducationContext& context);

} // namespace torvane
