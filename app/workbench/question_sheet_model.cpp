/*
 * Holds the normalised questions and the answers chosen so far, keyed as `questionKey` with the
 * question's index gives. `tap` writes an answer and `isChosen` reads it. Both compare by
 * `optionValue`, so options sharing a value are chosen together.
 */
#include "workbench/question_sheet_model.h"

#include "workbench/question_payload.h"

namespace torvane {

QuestionSheetModel::QuestionSheetModel(const Json& payload)
    : questions_(normalizeQuestions(payload))
    , needConfirm_(needsConfirm(questions_)) {}

QList<Json> QuestionSheetModel::options(int question) const {
    // An out-of-range question gives no options. `tap` and `isChosen` then return false before
    // `questions_` is indexed.
    return question >= 0 && question < questions_.size() ? questionOptions(questions_[question])
                                                         : QList<Json>();
}

bool QuestionSheetModel::tap(int question, int option) {
    const QList<Json> shown = options(question);
    if (option < 0 || option >= shown.size())
        return false;
    const std::string key = utf8(questionKey(questions_[question], question));
    const std::string value = utf8(optionValue(shown[option]));
    if (isMultiSelect(questions_[question])) {
        // The first tap creates the key as null, which is then replaced by an empty array.
        Json& chosen = answers_[key];
        if (!chosen.is_array())
            chosen = Json::array();
        // Tapping once appends the value and tapping again removes it. Emptying the list leaves an
        // empty array under the key.
        const auto at = std::find(chosen.begin(), chosen.end(), Json(value));
        if (at != chosen.end())
            chosen.erase(at);
        else
            chosen.push_back(value);
        return false;
    }
    // A single choice overwrites the previous one, and tapping the same option again keeps it
    // chosen.
    answers_[key] = value;
    // True only on a sheet with one single-choice question.
    return !needConfirm_;
}

bool QuestionSheetModel::isChosen(int question, int option) const {
    const QList<Json> shown = options(question);
    if (option < 0 || option >= shown.size())
        return false;
    const std::string key = utf8(questionKey(questions_[question], question));
    const auto it = answers_.find(key);
    if (it == answers_.end())
        return false;
    const Json value(utf8(optionValue(shown[option])));
    if (it->is_array())
        return std::find(it->begin(), it->end(), value) != it->end();
    // A single answer matches only the whole value.
    return *it == value;
}

} // namespace torvane
