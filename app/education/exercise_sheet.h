#pragma once

#include "api/education_records.h"
#include "education/education_context.h"

#include <QCoroTask>
#include <QDialog>
#include <QList>

#include <memory>

class QVBoxLayout;

namespace torvane {

class ExerciseCard;
class ExerciseCardModel;

// A dialog with a header, a close button and a scrolling column of exercise cards: the answer
// sheet, the redo dialogs of the wrong-question book and the dashboard. Its cards' prompts to
// the teacher close the dialog first, then go on to the context's onAsk. Deletes itself when
// closed.
class ExerciseCardsDialog : public QDialog {
    Q_OBJECT
public:
    ExerciseCardsDialog(const QString& title, const QList<Exercise>& exercises,
                        const EducationContext& context, QSize maxSize, QWidget* parent = nullptr);
    QList<ExerciseCard*> cards() const { return cards_; }

protected:
    void showEvent(QShowEvent* event) override;

private:
    QList<ExerciseCard*> cards_;
};

// Opens the answer sheet ("作答", at most 560 x 520) over the context's dialog host; the task
// ends when the sheet is gone.
QCoro::Task<void> showExerciseSheet(EducationContext context, QList<Exercise> exercises);
// The sheet that showExerciseSheet opened last, while it is open (tests).
ExerciseCardsDialog* openExerciseSheet();

} // namespace torvane
