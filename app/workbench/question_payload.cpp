/*
 * Turns a question payload into a list of question objects and reads each question's key, options,
 * option labels and values. The same `questionKey` with its index names a question's entry in the
 * answers object, both here and in the sheet's model. `answerSummary` normalises the payload again
 * and maps each stored value back to an option label for display.
 */
#include "workbench/question_payload.h"

#include "api/json_read.h"

#include <QStringList>

namespace torvane {

namespace {

// Falls back to an empty QString when none of the keys gives text.
QString firstText(const Json& object, std::initializer_list<const char*> keys) {
    return optText(object, keys).value_or(QString());
}

// The label of the first option of the question that answers `value`, else the value.
QString labelOf(const Json& question, const QString& value) {
    // The first matching option wins, so two options with the same value both show the first one's
    // label.
    for (const Json& option : questionOptions(question)) {
        if (optionValue(option) == value)
            return optionLabel(option);
    }
    return value;
}

} // namespace

QList<Json> normalizeQuestions(const Json& payload) {
    QList<Json> out;
    if (!payload.is_object())
        return out;
    // A "questions" array wins over a top-level "question". An array with no object elements gives
    // no questions and does not fall back to the single form.
    if (const Json& list = valueAt(payload, "questions"); list.is_array()) {
        for (const Json& element : list) {
            if (element.is_object())
                out.append(element);
        }
        return out;
    }
    // Single form: {"question": "Which?", "options": [...]} becomes one question. "header" and
    // "options" are copied as given when present.
    const Json& text = valueAt(payload, "question");
    if (text.is_null())
        return out;
    Json single = Json::object();
    single["question"] = text;
    single["header"] = payload.contains("header") ? payload["header"] : Json("");
    single["options"] = payload.contains("options") ? payload["options"] : Json::array();
    single["multiSelect"] = flagAt(payload, "multiSelect");
    out.append(single);
    return out;
}

// Example: with header "颜色" the key is "颜色"; with no header and no text at index 2 the key is
// "q2". Two questions with the same header share one key.
QString questionKey(const Json& question, int index) {
    if (const QString header = textAt(question, "header"); !header.isEmpty())
        return header;
    if (const QString text = textAt(question, "question"); !text.isEmpty())
        return text;
    return QStringLiteral("q%1").arg(index);
}

QList<Json> questionOptions(const Json& question) {
    QList<Json> out;
    const Json& options = valueAt(question, "options");
    if (!options.is_array())
        return out;
    for (const Json& option : options)
        out.append(option.is_object() ? option : Json::object());
    return out;
}

bool isMultiSelect(const Json& question) {
    return flagAt(question, "multiSelect");
}

QString optionLabel(const Json& option) {
    return firstText(option, {"label", "text", "value", "id"});
}

QString optionValue(const Json& option) {
    if (const std::optional<QString> value = optText(option, {"value", "id", "text", "label"}))
        return *value;
    return optionLabel(option);
}

bool needsConfirm(const QList<Json>& questions) {
    // Example: one single-choice question gives false, so a tap sends at once.
    return questions.size() > 1 || std::any_of(questions.cbegin(), questions.cend(),
                                               [](const Json& q) { return isMultiSelect(q); });
}

QString answerSummary(const Json& payload, const Json& answers) {
    QStringList parts;
    const QList<Json> questions = normalizeQuestions(payload);
    for (int i = 0; i < questions.size(); ++i) {
        // The key must be built exactly as `QuestionSheetModel::tap` builds it, or the answer is
        // not found.
        const Json& answer = valueAt(answers, utf8(questionKey(questions[i], i)).c_str());
        if (answer.is_array()) {
            QStringList labels;
            for (const Json& value : answer)
                labels << labelOf(questions[i], textOf(value));
            // An empty answer list adds nothing for that question.
            if (!labels.isEmpty())
                parts << labels.join(QStringLiteral("、"));
        } else if (!answer.is_null()) {
            // An empty text answer is skipped like a missing one.
            if (const QString value = textOf(answer); !value.isEmpty())
                parts << labelOf(questions[i], value);
        }
    }
    return parts.join(QStringLiteral("；"));
}

} // namespace torvane
