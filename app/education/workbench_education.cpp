/*
 * Builds the context that education views use inside the workbench, and wires the workbench's
 * hooks into those views. Every callback holds the screen state through a QPointer and does
 * nothing once that state is destroyed. The exercise-sheet hook turns a reply's raw exercise list
 * into an answer sheet. The dashboard maker opens the learning panel itself and gives the screen
 * no dialog back.
 */
#include "education/workbench_education.h"

#include "education/exercise_sheet.h"
#include "education/learning_panel.h"
#include "education/paper_appended_bus.h"
#include "session/app_state.h"
#include "util/detached_task.h"
#include "util/log_categories.h"
#include "workbench/model/workbench_screen_state.h"
#include "workbench/sidebar/sidebar_rows.h"
#include "workbench/workbench_screen.h"

namespace torvane {

namespace {

// Elements that are not JSON objects are parsed from an empty object instead, and any exercise
// whose id comes out 0 or below is dropped. A list of three with one invalid entry therefore shows
// two.
QCoro::Task<void> sheetOfReply(EducationContext context, QList<Json> raw) {
    QList<Exercise> exercises;
    for (const Json& element : raw) {
        Exercise exercise = Exercise::fromJson(element.is_object() ? element : Json::object());
        if (exercise.id > 0)
            exercises.append(std::move(exercise));
    }
    co_await showExerciseSheet(std::move(context), std::move(exercises));
}

} // namespace

EducationContext workbenchEducationContext(WorkbenchScreenState& state, QWidget* host) {
    EducationContext context;
    if (const AppState* app = state.app())
        context.setClient(app->api);
    // The callbacks are stored in the returned context and can run after the state is destroyed.
    // The guard turns each of them into a no-op then.
    const QPointer<WorkbenchScreenState> guard(&state);
    context.onAsk = [guard](const QString& prompt) {
        if (!guard)
            return;
        guard->setComposerText(prompt);
        startDetached(lcWorkbench, "sending a prompt to the teacher", guard->send());
    };
    context.onContinue = [guard](const QString& prompt, qint64 paperId) {
        if (!guard)
            return;
        guard->setComposerText(prompt);
        startDetached(lcWorkbench, "asking for more exercises", guard->send(paperId));
    };
    context.showMessage = [guard](const QString& text, int durationMs) {
        if (guard)
            guard->showError(text, durationMs);
    };
    context.dialogHost = host;
    return context;
}

void installEducationHooks(WorkbenchScreenState& state, QWidget* host) {
    const QPointer<WorkbenchScreenState> guard(&state);
    const QPointer<QWidget> dialogHost(host);
    state.setExerciseSheetHook([guard, dialogHost](QList<Json> exercises) -> QCoro::Task<void> {
        // If the state is already gone, the sheet still opens, with a default context that has no
        // client and no callbacks.
        EducationContext context;
        if (guard)
            context = workbenchEducationContext(*guard, dialogHost.data());
        return sheetOfReply(std::move(context), std::move(exercises));
    });
    QObject::connect(&state, &WorkbenchScreenState::paperAppended, &state,
                     [](const Json& data) { PaperAppendedBus::publish(data); });
}

void installLearningDashboard(WorkbenchScreen& screen) {
    screen.setDialogMaker(
        WorkbenchPanel::dashboard, [](WorkbenchScreen& on, const QString& subject) -> QDialog* {
            WorkbenchScreenState& state = on.state();
            const AppState* app = state.app();
            LearningPanelArgs args;
            args.grade = state.edu().grade;
            // Review is on only for a signed-in user whose role is exactly "admin"; with no app or
            // no user it stays off.
            args.canReview = app && app->user && app->user->role == QStringLiteral("admin");
            // The track is passed only for a senior grade; other grades leave it unset.
            if (isHighSchoolGrade(args.grade))
                args.track = state.edu().track;
            // An empty subject, as from the general dashboard button, keeps the args' default
            // subject.
            if (!subject.isEmpty())
                args.subject = subject;
            showLearningPanel(workbenchEducationContext(state, &on), args);
            // The dashboard opens itself; no list reload follows it.
            return nullptr;
        });
}

} // namespace torvane
