#pragma once

#include "api/api_client.h"

#include <QCoroTask>
#include <QDialog>

#include <memory>

class QLabel;
class QLineEdit;
class QPushButton;

namespace torvane {

// "修改密码": the current password, the new one and its confirmation. "保存" checks the input,
// then asks the server; the dialog closes (accepted) only once the server took the change.
// A failure shows "修改失败：" and the error, and the fields keep what was typed. The session
// and its token stay as they are.
class PasswordDialog : public QDialog {
    Q_OBJECT
public:
    explicit PasswordDialog(std::shared_ptr<ApiClient> api, QWidget* parent = nullptr);

    QLineEdit* currentField() const { return current_; }
    QLineEdit* newField() const { return next_; }
    QLineEdit* confirmField() const { return confirm_; }
    QLabel* errorLabel() const { return error_; }
    QPushButton* saveButton() const { return save_; }
    bool submitting() const { return submitting_; }

    // Runs "保存"; ends when the reply was handled (at once for a refused input).
    QCoro::Task<void> submit();

signals:
    // The server changed the password (emitted before the dialog closes).
    void passwordChanged();

private:
    void showError(const QString& text);
    void setSubmitting(bool submitting);

    std::shared_ptr<ApiClient> api_;
    QLineEdit* current_;
    QLineEdit* next_;
    QLineEdit* confirm_;
    QLabel* error_;
    QPushButton* cancel_;
    QPushButton* save_;
    bool submitting_ = false;
};

} // namespace torvane
