/*
 * Shows the learner's wrong questions from the server and lets each one be redone or marked
 * mastered. The constructor draws the loading state, then starts a detached load. When the load
 * ends, it stores either the entries or an error and calls refresh, which picks one of four body
 * states. Row buttons capture only ids. The mastered action removes its row locally only after the
 * server confirms. Both coroutines hold the dialog through a QPointer and stop if it was closed
 * and deleted meanwhile.
 */
#include "api/api_client.h"
#include "api/exercise_api.h"
#include "api/outcome.h"
#include "education/education_dialog.h"
#include "education/education_labels.h"
#include "education/education_widgets.h"
#include "education/list_body.h"
#include "education/study_dialogs.h"
#include "ui/controls.h"
#include "ui/elided_text.h"
#include "ui/theme.h"
#include "util/detached_task.h"
#include "util/log_categories.h"
#include "util/text_helpers.h"

#include <QHBoxLayout>
#include <QPushButton>
#include <QVBoxLayout>

namespace torvane {

namespace {

class WrongBookDialog : public EducationDialog {
public:
    explicit WrongBookDialog(const EducationContext& context)
        : EducationDialog(QStringLiteral("📕 错题本"), context, EducationDialog::hostOf(context)) {
        setObjectName(QStringLiteral("wrongBookDialog"));
        resize(640, 520);
        body_ = new EducationListBody;
        addScrollingBody(body_, 420);
        connect(addAction(QStringLiteral("关闭"), QStringLiteral("closeWrongBook")),
                &QPushButton::clicked, this, &QDialog::reject);
        // Draws the loading state at once, since loading_ starts true, before the request has any
        // answer.
        refresh();
        startDetached(lcWorkbench, "loading the wrong-question book",
                      load(QPointer<WrongBookDialog>(this), this->context().api()));
    }

private:
    // With no client the coroutine returns at once, so loading_ stays true and the body keeps
    // showing the loading state.
    static QCoro::Task<void> load(QPointer<WrongBookDialog> self,
                                  std::shared_ptr<ApiClient> client) {
        if (!client)
            co_return;
        const Outcome<QList<WrongQuestion>> outcome =
            co_await outcomeOf(ExerciseApi::wrongQuestions(client));
        // The dialog may have been closed while the request was in flight; touching it then would
        // use a deleted object.
        if (!self)
            co_return;
        // Loading ends whether the request succeeded or failed, so refresh shows either the
        // entries or the error.
        self->loading_ = false;
        if (outcome.ok())
            self->entries_ = outcome.value();
        else
            self->error_ = QStringLiteral("加载错题本失败：") + outcome.failure();
        self->refresh();
    }

    // The order of the checks matters: loading wins over error, and error over empty, so a failed
    // load is never shown as an empty book.
    void refresh() {
        if (loading_) {
            body_->showLoading();
        } else if (error_) {
            body_->showError(*error_);
        } else if (entries_.isEmpty()) {
            body_->showEmpty(QStringLiteral("暂无错题，保持得很好 🎉"));
        } else {
            body_->showRows([this](QVBoxLayout* rows) {
                // Only the first kMaxShownRows entries are shown; mid clamps, so a shorter list
                // shows whole.
                for (const WrongQuestion& entry : entries_.mid(0, kMaxShownRows))
                    rows->addWidget(row(entry));
            });
        }
    }

    QWidget* row(const WrongQuestion& entry) {
        auto* row = new QFrame;
        row->setObjectName(QStringLiteral("wrongQuestionRow"));
        row->setFrameShape(QFrame::NoFrame);
        auto* line = new QHBoxLayout(row);
        auto* text = new QVBoxLayout;
        text->addWidget(elidedLabel(
            entry.stem.isEmpty() ? QStringLiteral("(习题)") : cutText(entry.stem, 120), 2));
        // The hint line reads, for example, "错 3/5 次" for three wrong answers out of five
        // attempts.
        text->addWidget(colouredLabel(
            subjLabel(entry.subject) + QStringLiteral(" · ") + typeLabel(entry.type) +
                QStringLiteral(" · 错 %1/%2 次").arg(entry.wrongCount).arg(entry.attemptCount),
            theme::education::hint, 12));
        line->addLayout(text, 1);
        QPushButton* redo =
            controls::button(QStringLiteral("重做"), controls::ButtonLook::secondary);
        redo->setObjectName(QStringLiteral("redoWrong"));
        QPushButton* mastered =
            controls::button(QStringLiteral("已掌握"), controls::ButtonLook::text);
        mastered->setObjectName(QStringLiteral("resolveWrong"));
        line->addWidget(redo);
        line->addWidget(mastered);
        // The ids are copied out so the lambdas hold plain values rather than a reference into
        // entries_, which runResolve can shrink.
        const qint64 exerciseId = entry.exerciseId;
        const qint64 id = entry.id;
        connect(redo, &QPushButton::clicked, this, [this, exerciseId] {
            redoExercise(exerciseId, QStringLiteral("重做错题"), "redoing a wrong question");
        });
        connect(mastered, &QPushButton::clicked, this, [this, id] {
            startDetached(lcWorkbench, "marking a wrong question mastered",
                          runResolve(QPointer<WrongBookDialog>(this), context().api(), id));
        });
        return row;
    }

    static QCoro::Task<void> runResolve(QPointer<WrongBookDialog> self,
                                        std::shared_ptr<ApiClient> client, qint64 id) {
        if (!client)
            co_return;
        const Outcome<bool> resolved = co_await outcomeOf(ExerciseApi::resolveWrong(client, id));
        // A failed call, or a server answer of false, leaves the row in place with no message.
        if (!self || !resolved.ok() || !resolved.value())
            co_return;
        // Removes by the wrong-question id, not by the exercise id.
        self->entries_.removeIf([id](const WrongQuestion& w) { return w.id == id; });
        self->refresh();
    }

    EducationListBody* body_;
    bool loading_ = true;
    QList<WrongQuestion> entries_;
    std::optional<QString> error_;
};

} // namespace

EducationDialog* showWrongBook(const EducationContext& context) {
    auto* dialog = new WrongBookDialog(context);
    dialog->open();
    return dialog;
}

} // namespace torvane
