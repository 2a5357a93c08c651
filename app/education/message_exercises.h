#pragma once

#include "api/chat_records.h"
#include "api/education_records.h"
#include "education/education_context.h"

#include <QCoroTask>
#include <QHash>
#include <QObject>
#include <QWidget>

#include <memory>
#include <optional>

class QVBoxLayout;

namespace torvane {

class PaperModel;

// The exercises under one chat message: those its payload carries or, for a reply of the
// teacher that carries none, those the server keeps for it (asked at most once). Emits
// changed() when they or the loading flag change.
class MessageExercisesModel : public QObject {
    Q_OBJECT
public:
    explicit MessageExercisesModel(EducationContext context, QObject* parent = nullptr);

    // The message of the row, when the row is made and whenever its message changes. The
    // payload is read the first time; later, a message that brings exercises to a view that
    // holds none is taken too (a reply that finished with exercises), with no request.
    void update(const Message& message);

    const QList<Exercise>& exercises() const { return exercises_; }
    bool loading() const { return loading_; }
    // The paper all the exercises belong to, when the first has one and all share it.
    std::optional<qint64> onePaperId() const;
    // The model of that paper, made on first use.
    std::shared_ptr<PaperModel> paper();
    const EducationContext& context() const { return context_; }

    // The payload's exercises with a positive id.
    static QList<Exercise> exercisesOf(const Message& message);

signals:
    void changed();

private:
    void attempt(const Message& message);
    void take(QList<Exercise> exercises);
    static QCoro::Task<void> fetch(QPointer<MessageExercisesModel> self,
                                   std::shared_ptr<ApiClient> client, qint64 messageId);

    EducationContext context_;
    bool started_ = false;
    bool attempted_ = false;
    bool loading_ = false;
    QList<Exercise> exercises_;
    std::shared_ptr<PaperModel> paper_;
};

// The exercise models of the rows of one conversation, by row key, so that they outlive the
// row widgets; a new conversation starts a new registry.
class MessageExercisesRegistry {
public:
    std::shared_ptr<MessageExercisesModel> modelFor(quint64 rowKey,
                                                    const EducationContext& context);
    void clear() { models_.clear(); }

private:
    QHash<quint64, std::shared_ptr<MessageExercisesModel>> models_;
};

// What shows under a message: nothing, a small progress indicator while the exercises load,
// the paper they all belong to, or a chip that opens the answer sheet with them.
class MessageExercisesView : public QWidget {
    Q_OBJECT
public:
    explicit MessageExercisesView(std::shared_ptr<MessageExercisesModel> model,
                                  QWidget* parent = nullptr);
    MessageExercisesModel& model() const { return *model_; }
    // The sheet chip, or null.
    QWidget* chip() const { return chip_; }

private:
    void refresh();

    std::shared_ptr<MessageExercisesModel> model_;
    QVBoxLayout* layout_;
    QWidget* shown_ = nullptr;
    QWidget* chip_ = nullptr;
    enum class Showing { nothing, loading, paper, chip } showing_ = Showing::nothing;
    qsizetype shownCount_ = -1;
};

} // namespace torvane
