#pragma once

#include <QFrame>
#include <QList>
#include <QPointer>

#include <memory>

class QAbstractButton;
class QButtonGroup;
class QCheckBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QRadioButton;
class QToolButton;
class QVBoxLayout;

namespace torvane {

class ExerciseCardModel;
class Spinner;

// The answer card of one exercise: its chips, question, figure, the input its type asks for,
// the buttons to submit, ask the teacher and report a fault, the report form and the grading.
// A view over an ExerciseCardModel, which it shares (the model outlives a rebuilt card).
class ExerciseCard : public QFrame {
    Q_OBJECT
public:
    explicit ExerciseCard(std::shared_ptr<ExerciseCardModel> model, QWidget* parent = nullptr);

    ExerciseCardModel& model() const { return *model_; }
    // Re-reads the model.
    void refresh();

    // For tests and the views that hold cards.
    QPushButton* submitButton() const { return submit_; }
    QPushButton* askButton() const { return ask_; }
    QPushButton* flagButton() const { return flag_; }
    QLabel* errorLabel() const { return error_; }
    QLabel* noteLabel() const { return note_; }
    QWidget* input() const { return input_; }
    QWidget* reportForm() const { return reportForm_; }
    QWidget* resultPanel() const { return result_; }

private:
    void buildInput();
    void buildReportForm();
    void refreshResult();
    void restoreIfLocked();

    std::shared_ptr<ExerciseCardModel> model_;
    QVBoxLayout* layout_;
    QWidget* input_ = nullptr;
    QButtonGroup* group_ = nullptr;
    QList<QRadioButton*> radios_;
    QList<QCheckBox*> checks_;
    QToolButton* right_ = nullptr;
    QToolButton* wrong_ = nullptr;
    QList<QLineEdit*> blanks_;
    QPlainTextEdit* answer_ = nullptr;
    QLabel* error_;
    QPushButton* submit_;
    Spinner* submitSpinner_;
    QPushButton* ask_;
    QPushButton* flag_;
    QLabel* note_;
    QWidget* reportForm_ = nullptr;
    QLineEdit* reason_ = nullptr;
    QPlainTextEdit* detail_ = nullptr;
    QPushButton* sendReport_ = nullptr;
    Spinner* reportSpinner_ = nullptr;
    QFrame* result_;
    QVBoxLayout* resultLayout_;
};

} // namespace torvane
