#pragma once

#include "education/education_context.h"

#include <functional>

namespace torvane {

class EducationDialog;

// The three dialogs a paper's header opens. Each loads once when it opens and changes only
// while it is shown; each is returned open (deleted when closed).

// "📈 学情诊断": the server's report on the learner's knowledge points, and the start of a
// diagnostic paper on the weak ones, which then replaces the dialog.
EducationDialog* showDiagnosisModal(const EducationContext& context);
// "📕 错题本": the exercises answered wrong, to redo one or mark one mastered.
EducationDialog* showWrongBook(const EducationContext& context);
// "📚 从题库追加到本卷": ticks exercises of the bank and appends them to the paper; `onDone` gets
// the paper id after a successful append.
EducationDialog* showBankCompose(const EducationContext& context, qint64 paperId,
                                 std::function<void(qint64 paperId)> onDone);
// A dialog (at most 720 x 640) with the paper `paperId` loaded by its own view.
EducationDialog* showPaperDialog(const EducationContext& context, qint64 paperId);

} // namespace torvane
