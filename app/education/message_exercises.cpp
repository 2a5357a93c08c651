/*
 * Keeps the exercises under each chat message and shows them. The registry hands out one shared
 * model per row key, and the view rebuilds its single child widget on each changed() of that
 * model. The model takes exercises from the message payload or, for an assistant reply carrying
 * none, asks the server once in a detached coroutine that holds only a QPointer to it. When all
 * exercises share one paper, the view shows a PaperView on the model's PaperModel, which is made
 * on first use; otherwise it shows a chip that opens the answer sheet.
 */
#include "education/message_exercises.h"

#include "api/api_client.h"
#include "api/exercise_api.h"
#include "education/education_widgets.h"
#include "education/exercise_sheet.h"
#include "education/paper_model.h"
#include "education/paper_view.h"
#include "ui/spinner.h"
#include "ui/theme.h"
#include "util/detached_task.h"
#include "util/log_categories.h"

#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>

namespace torvane {

MessageExercisesModel::MessageExercisesModel(EducationContext context, QObject* parent)
    : QObject(parent)
    , context_(std::move(context)) {}

QList<Exercise> MessageExercisesModel::exercisesOf(const Message& message) {
    QList<Exercise> out;
    for (const Json& raw : message.exercises) {
        // A non-object entry is parsed as an empty object, and like every entry it is kept only if
        // the parse yields a positive id.
        Exercise exercise = Exercise::fromJson(raw.is_object() ? raw : Json::object());
        if (exercise.id > 0)
            out.append(std::move(exercise));
    }
    return out;
}

void MessageExercisesModel::update(const Message& message) {
    // On the first call, payload exercises mark the model as attempted, so no fetch follows. An
    // assistant message with no payload exercises goes to attempt instead.
    if (!started_) {
        started_ = true;
        QList<Exercise> given = exercisesOf(message);
        if (!given.isEmpty()) {
            attempted_ = true;
            take(std::move(given));
        } else if (message.role == QLatin1String("assistant")) {
            attempt(message);
        }
        return;
    }
    // Once the model holds exercises, later messages change nothing.
    if (!exercises_.isEmpty())
        return;
    // A reply that finished with exercises brings them on the message it filled.
    if (QList<Exercise> given = exercisesOf(message); !given.isEmpty()) {
        take(std::move(given));
        return;
    }
    // A late fetch happens only for an assistant message that by now has a server id, and only if
    // no attempt has been made yet.
    if (!attempted_ && message.role == QLatin1String("assistant") && message.id.value_or(0) > 0)
        attempt(message);
}

void MessageExercisesModel::attempt(const Message& message) {
    if (attempted_)
        return;
    // This is set before the checks below, so attempt acts at most once per model, even when it
    // returns without sending a request.
    attempted_ = true;
    const qint64 id = message.id.value_or(0);
    if (id <= 0)
        return;
    const std::shared_ptr<ApiClient> client = context_.api();
    if (!client)
        return;
    // The loading flag is raised before the request so the view shows its spinner; fetch lowers it
    // again.
    loading_ = true;
    emit changed();
    startDetached(lcWorkbench, "loading a message's exercises",
                  fetch(QPointer<MessageExercisesModel>(this), client, id));
}

QCoro::Task<void> MessageExercisesModel::fetch(QPointer<MessageExercisesModel> self,
                                               std::shared_ptr<ApiClient> client,
                                               qint64 messageId) {
    QList<Exercise> found;
    try {
        found = co_await ExerciseApi::byMessage(client, messageId);
    } catch (...) {
        logDroppedFailure(lcWorkbench,
                          QStringLiteral("loading a message's exercises failed; none shown"));
    }
    // If the model was destroyed while the request ran, the QPointer is null and the result is
    // dropped.
    if (!self)
        co_return;
    self->loading_ = false;
    found.removeIf([](const Exercise& e) { return e.id <= 0; });
    // The fetched list is taken only into an empty model, so exercises that arrived meanwhile from
    // the payload are kept. Otherwise changed() still fires so the view drops its spinner.
    if (self->exercises_.isEmpty() && !found.isEmpty())
        self->take(std::move(found));
    else
        emit self->changed();
}

void MessageExercisesModel::take(QList<Exercise> exercises) {
    exercises_ = std::move(exercises);
    emit changed();
}

std::optional<qint64> MessageExercisesModel::onePaperId() const {
    // For example, papers 7, 7, 7 give 7, while papers 7, 7, 9 or a first exercise without a paper
    // give none, and the view then shows the chip.
    if (exercises_.isEmpty() || !exercises_.first().paperId)
        return std::nullopt;
    const std::optional<qint64> paper = exercises_.first().paperId;
    const bool all = std::all_of(exercises_.begin(), exercises_.end(),
                                 [&](const Exercise& e) { return e.paperId == paper; });
    return all ? paper : std::nullopt;
}

std::shared_ptr<PaperModel> MessageExercisesModel::paper() {
    const std::optional<qint64> id = onePaperId();
    if (!id)
        return nullptr;
    // The paper model is rebuilt only when the shared paper id changes; otherwise the same
    // instance is reused across refreshes.
    if (!paper_ || paper_->paperId() != *id)
        paper_ = std::make_shared<PaperModel>(*id, exercises_, context_);
    return paper_;
}

std::shared_ptr<MessageExercisesModel>
MessageExercisesRegistry::modelFor(quint64 rowKey, const EducationContext& context) {
    auto it = models_.find(rowKey);
    // A model is made on the first request for a key; for an existing key the context passed later
    // is ignored.
    if (it == models_.end())
        it = models_.insert(rowKey, std::make_shared<MessageExercisesModel>(context));
    return *it;
}

namespace {
constexpr int kChipRoomBelow = 10; // px under an exercise chip, before the next row
} // namespace

MessageExercisesView::MessageExercisesView(std::shared_ptr<MessageExercisesModel> model,
                                           QWidget* parent)
    : QWidget(parent)
    , model_(std::move(model))
    , layout_(new QVBoxLayout(this)) {
    setObjectName(QStringLiteral("messageExercises"));
    layout_->setContentsMargins(0, 0, 0, 0);
    connect(model_.get(), &MessageExercisesModel::changed, this, &MessageExercisesView::refresh);
    refresh();
}

void MessageExercisesView::refresh() {
    const MessageExercisesModel& m = *model_;
    // Paper takes precedence over chip, and chip over spinner, so the loading flag never hides
    // exercises already held.
    const Showing wanted = m.onePaperId()             ? Showing::paper
                           : !m.exercises().isEmpty() ? Showing::chip
                           : m.loading()              ? Showing::loading
                                                      : Showing::nothing;
    // The first refresh always builds, because shownCount_ starts at -1. After that, an unchanged
    // state and count keep the current widget instead of rebuilding it.
    if (wanted == showing_ && shownCount_ == m.exercises().size())
        return;
    showing_ = wanted;
    shownCount_ = m.exercises().size();
    // The old widget is deleted before the new one is built. chip_ is reset with it so that chip()
    // never returns a deleted button.
    delete shown_;
    shown_ = nullptr;
    chip_ = nullptr;
    switch (wanted) {
    case Showing::nothing:
        break;
    case Showing::loading:
        shown_ = new Spinner(16);
        break;
    case Showing::paper:
        shown_ = new PaperView(model_->paper());
        break;
    case Showing::chip: {
        const qsizetype n = m.exercises().size();
        auto* chip =
            new QPushButton(n == 1 ? QStringLiteral("📝 老师出了一道题 · 点击作答 ›")
                                   : QStringLiteral("📝 老师出了 %1 道题 · 点击作答 ›").arg(n));
        chip->setObjectName(QStringLiteral("exerciseChip"));
        chip->setCursor(Qt::PointingHandCursor);
        chip->setStyleSheet(theme::styleSheet(
            QStringLiteral("QPushButton { background: %1; color: %2; border: 1px solid %3; "
                           "border-radius: 14px; padding: 5px 12px; }"),
            {theme::education::blueFill, theme::education::blue, theme::education::border}));
        connect(chip, &QPushButton::clicked, this, [this] {
            // This is a copy, so falling back to this view's window as the dialog host leaves the
            // model's context unchanged.
            EducationContext context = model_->context();
            if (!context.dialogHost)
                context.dialogHost = window();
            startDetached(lcWorkbench, "showing the exercise sheet",
                          showExerciseSheet(context, model_->exercises()));
        });
        shown_ = chip_ = chip;
        break;
    }
    }
    // The chip keeps room below its border: the next row's bubble would touch it.
    layout_->setContentsMargins(0, 0, 0, wanted == Showing::chip ? kChipRoomBelow : 0);
    // A paper spans the full width; the spinner and the chip keep their own size, aligned left.
    if (shown_ && wanted == Showing::paper)
        layout_->addWidget(shown_);
    else if (shown_)
        layout_->addWidget(shown_, 0, Qt::AlignLeft);
    // In the nothing state the whole view is hidden.
    setVisible(shown_ != nullptr);
}

} // namespace torvane
