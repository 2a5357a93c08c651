#pragma once

#include "util/json.h"

#include <QList>
#include <QString>

namespace torvane {

// How a question's sheet was closed.
struct QuestionSheetOutcome {
    enum class Kind {
        answered,  // an option of a single question, or "确认": `answers`
        ownText,   // "发送" or Enter in the own-text field: `text`, trimmed
        skipped,   // "跳过" or the close button
        dismissed, // any other way (Escape, resolved elsewhere): the question stays open
    };
    Kind kind = Kind::dismissed;
    Json answers = Json::object();
    QString text;
};

// The choices on one question sheet, without widgets: the normalised questions and the answers
// so far (question key → chosen value, or for a multiple choice the values in the order they
// were chosen).
class QuestionSheetModel {
public:
    explicit QuestionSheetModel(const Json& payload);

    const QList<Json>& questions() const { return questions_; }
    QList<Json> options(int question) const;
    bool needConfirm() const { return needConfirm_; }
    // Taps an option: a multiple choice toggles its value, a single choice takes it. True when
    // the answers are to be sent now (a single choice on a sheet without "确认").
    bool tap(int question, int option);
    bool isChosen(int question, int option) const;
    // A copy of the answers, keys in the order the questions were first answered.
    Json answers() const { return answers_; }

private:
    QList<Json> questions_;
    bool needConfirm_ = false;
    Json answers_ = Json::object();
};

} // namespace torvane
