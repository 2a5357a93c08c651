#pragma once

#include "api/education_records.h"
#include "api/outcome.h"
#include "education/education_context.h"

#include <QObject>
#include <QStringList>

#include <optional>

namespace torvane {

// The state and the operations of one exercise's answer card, apart from its widget so that
// an answer typed into a card survives the card being rebuilt (a chat row scrolled away and
// back). Emits changed() after every change; the card re-reads what it shows. Calls to the
// server change the model only while it lives.
class ExerciseCardModel : public QObject {
    Q_OBJECT
public:
    ExerciseCardModel(Exercise exercise, EducationContext context, QObject* parent = nullptr);

    const Exercise& exercise() const { return exercise_; }
    const EducationContext& context() const { return context_; }
    bool examMode() const { return exercise_.examMode; }
    void setExamMode(bool on);
    // The paper the card belongs to is handed in or expired: the card takes no answer.
    bool locked() const { return locked_; }
    void setLocked(bool locked);

    // ---- the answer, by type
    QString chosenKey() const { return chosenKey_; }
    void choose(const QString& key);
    // "multiple": the keys in the order they were ticked.
    QStringList tickedKeys() const { return ticked_; }
    void setTicked(const QString& key, bool ticked);
    std::optional<bool> judgement() const { return judgement_; }
    void judge(bool value);
    // "fill": one text per blank; their number is fixed when the model is made.
    const QStringList& blanks() const { return blanks_; }
    void setBlank(int index, const QString& text);
    QString answerText() const { return answerText_; }
    void setAnswerText(const QString& text);

    // The type's message when the answer is incomplete, else nothing.
    std::optional<QString> incompleteMessage() const;
    // The answer as it is sent: a text, a list of texts, or a boolean.
    Json answer() const;

    // ---- submitting
    // Checks the answer and sends it; the grading (or, in exam mode, the record) follows.
    void submit();
    bool submitting() const { return submitting_; }
    bool recorded() const { return recorded_; }
    const std::optional<ExerciseResult>& result() const { return result_; }
    const std::optional<QString>& error() const { return error_; }

    // ---- asking the teacher and reporting a fault
    // "请详细讲解这道题：" + stem, a line break and the exercise's marker "[[EX:<id>]]".
    QString askPrompt() const;
    bool reportOpen() const { return reportOpen_; }
    void toggleReport();
    void closeReport();
    QString reason() const { return reason_; }
    QString detail() const { return detail_; }
    void setReason(const QString& text) { reason_ = text; }
    void setDetail(const QString& text) { detail_ = text; }
    void report();
    bool reporting() const { return reporting_; }

    // More blanks than this are not offered, whatever the server says.
    static constexpr int kMaxBlanks = 50;
    // The number of blanks of a "fill" exercise: "blanks" when it is a JSON integer, else the
    // length of the "answer" list, else the runs of two or more underscores in the stem (at
    // least one); clamped to 0..kMaxBlanks.
    static int blankCount(const Exercise& exercise);

signals:
    void changed();

private:
    void finishSubmit(const Outcome<ExerciseResult>& outcome, bool examMode);
    void finishReport(const Outcome<qint64>& outcome);
    static QCoro::Task<void> runSubmit(QPointer<ExerciseCardModel> self,
                                       std::shared_ptr<ApiClient> client, qint64 id, Json answer,
                                       bool examMode);
    static QCoro::Task<void> runReport(QPointer<ExerciseCardModel> self,
                                       std::shared_ptr<ApiClient> client, qint64 id, QString reason,
                                       QString detail);

    Exercise exercise_;
    EducationContext context_;
    bool locked_ = false;
    QString chosenKey_;
    QStringList ticked_;
    std::optional<bool> judgement_;
    QStringList blanks_;
    QString answerText_;
    QString reason_;
    QString detail_;
    bool submitting_ = false;
    bool recorded_ = false;
    bool reportOpen_ = false;
    bool reporting_ = false;
    std::optional<QString> error_;
    std::optional<ExerciseResult> result_;
};

} // namespace torvane
