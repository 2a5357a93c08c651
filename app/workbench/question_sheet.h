#pragma once

#include "workbench/question_sheet_model.h"

#include <QDialog>
#include <QList>

class QLineEdit;
class QPushButton;

namespace torvane {

// "请选择": the sheet of one question of a digital employee, anchored at the bottom of its
// window (at most 70 % of its height). Options are tapped, a text of the user's own is sent,
// or the question is skipped; every text of the question shows as plain text. Emits `finished`
// exactly once, with how it was closed, and deletes itself. A sheet given no questions skips
// right after its first frame.
class QuestionSheet : public QDialog {
    Q_OBJECT
public:
    explicit QuestionSheet(const Json& payload, QWidget* parent = nullptr);

    const QuestionSheetModel& model() const { return model_; }
    // The option rows of one question, in order.
    QList<QPushButton*> optionButtons(int question) const;
    QPushButton* confirmButton() const { return confirm_; } // null without "确认"
    QLineEdit* ownTextField() const { return ownText_; }
    QPushButton* sendButton() const { return send_; }
    QPushButton* skipButton() const { return skip_; }
    QPushButton* closeButton() const { return closeButton_; }

    // Shows the sheet along the bottom of its window, over the window dimmed.
    void open() override;
    // Closes the sheet without an answer (the question stays open).
    void dismiss() { finish({}); }

    void done(int result) override;

signals:
    void finished(const torvane::QuestionSheetOutcome& outcome);

protected:
    void showEvent(QShowEvent* event) override;

private:
    void finish(const QuestionSheetOutcome& outcome);
    void onTap(int question, int option);
    void sendOwnText();
    void refreshChoices();

    QuestionSheetModel model_;
    QList<QList<QPushButton*>> options_;
    QPushButton* confirm_ = nullptr;
    QLineEdit* ownText_;
    QPushButton* send_;
    QPushButton* skip_;
    QPushButton* closeButton_;
    bool finished_ = false;
    bool shownOnce_ = false;
};

} // namespace torvane
