#pragma once

#include "education/education_context.h"

#include <QString>

#include <functional>
#include <memory>
#include <optional>

class QWidget;

namespace torvane {

class ApiClient;
class EducationDialog;

// What a learning dashboard is opened with: the top bar passes the selected grade, whether the
// user may review reported exercises (role "admin"), the track for senior grades and, for a
// teacher's dashboard, the teacher's subject.
struct LearningPanelArgs {
    QString grade;
    bool canReview = false;
    std::optional<QString> track;
    std::optional<QString> subject;
};

// Opens the learning dashboard over `parent` and returns it (deleted when closed): the
// learner's figures, mastery per subject, weak and mastered points, recommended practice (its
// prompt goes to `onAsk`, which puts it into the composer and sends it), the latest attempts to
// redo, the whole history and, with canReview, the review of reported exercises.
EducationDialog* showLearningPanel(QWidget* parent, const std::shared_ptr<ApiClient>& client,
                                   QString grade, bool canReview,
                                   std::function<void(const QString& prompt)> onAsk,
                                   std::optional<QString> track = std::nullopt,
                                   std::optional<QString> subject = std::nullopt);
// The same from an education context (its client, onAsk, message bar and host).
EducationDialog* showLearningPanel(const EducationContext& context, const LearningPanelArgs& args);

// "📚 练习历史": pages of the history under the "全部" / "只看错题" filter; `onRedo` gets the
// exercise id of a tapped row.
EducationDialog* showPracticeHistory(const EducationContext& context, const LearningPanelArgs& args,
                                     std::function<void(qint64 exerciseId)> onRedo);

} // namespace torvane
