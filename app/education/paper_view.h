#pragma once

#include "education/education_context.h"

#include <QFrame>

#include <memory>

class QLabel;
class QLineEdit;
class QPushButton;
class QVBoxLayout;
class QWidget;

namespace torvane {

class PaperModel;
class Spinner;

// A paper inside the chat or a dialog: header, exam start and countdown, numbered exercise
// cards, the continue bar, the hand-in button and the report. A view over a PaperModel, which
// it shares; it asks the model to load when it is made.
class PaperView : public QFrame {
    Q_OBJECT
public:
    explicit PaperView(std::shared_ptr<PaperModel> model, QWidget* parent = nullptr);

    PaperModel& model() const { return *model_; }
    QLabel* countdownLabel() const { return countdown_; }
    QPushButton* startButton() const { return start_; }
    QPushButton* handInButton() const { return handIn_; }
    QPushButton* continueButton() const { return continue_; }
    QLabel* statusLabel() const { return status_; }
    QLabel* errorLabel() const { return error_; }
    QWidget* reportPanel() const { return report_; }

private:
    // The paper's context, its dialogs opening over this view's window.
    EducationContext dialogContext();
    void refresh();
    void rebuildCards();
    void rebuildHeaderInfo();
    void rebuildReport();
    void refreshCountdown();

    std::shared_ptr<PaperModel> model_;
    QLabel* title_;
    QLabel* count_;
    QLabel* countdown_;
    Spinner* loading_;
    QWidget* info_;
    QVBoxLayout* infoLayout_;
    QPushButton* start_;
    QLabel* status_;
    QWidget* cards_;
    QVBoxLayout* cardsLayout_;
    QWidget* continueBar_;
    QLineEdit* countField_;
    QLineEdit* topicField_;
    QPushButton* continue_;
    QLabel* error_;
    QPushButton* handIn_;
    QWidget* report_;
    QVBoxLayout* reportLayout_;
};

} // namespace torvane
