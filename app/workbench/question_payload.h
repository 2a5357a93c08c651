#pragma once

#include "util/json.h"

#include <QList>
#include <QString>

namespace torvane {

// Reading the payload of a digital employee's question, as the server sends it: an object whose
// "questions" is a list (its object elements are the questions), or one object with a non-null
// "question" ("header" empty, "options" empty and "multiSelect" false when absent). Anything
// else holds no question.
QList<Json> normalizeQuestions(const Json& payload);

// The key of a question in the answers: its "header", else its "question" text, else "q" and
// its zero-based index.
QString questionKey(const Json& question, int index);
// "options" when it is a list, else none; an option that is not an object counts as {}.
QList<Json> questionOptions(const Json& question);
// Only the JSON boolean true.
bool isMultiSelect(const Json& question);
// What an option shows: the first present of "label", "text", "value", "id" (empty when none).
QString optionLabel(const Json& option);
// What an option answers: the first present of "value", "id", "text", "label" (else its label).
QString optionValue(const Json& option);
// Whether answers wait for "确认": more than one question, or a multiple-choice one.
bool needsConfirm(const QList<Json>& questions);

// The answers in words, for the conversation: per question in order, the labels of its answer
// (a list joined by "、"), the questions joined by "；"; a value that matches no option stands
// for itself, and questions without an answer give nothing.
QString answerSummary(const Json& payload, const Json& answers);

} // namespace torvane
