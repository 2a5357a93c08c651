#pragma once

#include "login/server_settings_dialog.h"

#include <QPointer>
#include <QWidget>

class QLabel;
class QLineEdit;
class QPushButton;
class QToolButton;
class QAction;

namespace torvane {

class AppState;
class Spinner;
class UpdateBanner;

// The sign-in screen: tenant slug, user name and password, the server address behind the gear
// button, and the error of the last attempt. Before every sign-in it applies the server address
// to the session, then signs in and opens the workbench.
class LoginScreen : public QWidget {
    Q_OBJECT
public:
    explicit LoginScreen(AppState& state, QWidget* parent = nullptr);

    // The form's state, for the views and tests.
    QString serverText() const { return serverText_; }
    bool isLoading() const { return loading_; }
    QString errorText() const { return errorText_; }
    ServerSettingsDialog* serverDialog() const { return dialog_; }
    // Shown only once the update check found a newer version.
    UpdateBanner* updateBanner() const { return updateBanner_; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    // Typing goes into the first empty field, also when the form takes the place of another
    // screen, whose focus went with it.
    void showEvent(QShowEvent* event) override;

private:
    QWidget* buildCard();
    QWidget* field(const QString& label, QLineEdit* input, const QString& icon);
    void openServerSettings();
    void togglePasswordHidden();
    void submit();
    void setError(const QString& text);
    void setLoading(bool loading);
    void checkForUpdate();

    AppState& state_;
    QString serverText_;
    QString errorText_;
    bool loading_ = false;
    bool passwordHidden_ = true;

    QLineEdit* tenant_;
    QLineEdit* username_;
    QLineEdit* password_;
    QAction* eye_ = nullptr;
    QWidget* errorBox_ = nullptr;
    QLabel* errorLabel_ = nullptr;
    QPushButton* button_ = nullptr;
    Spinner* spinner_ = nullptr;
    QWidget* updateBox_ = nullptr;
    UpdateBanner* updateBanner_ = nullptr;
    QToolButton* gear_;
    QPointer<ServerSettingsDialog> dialog_;
};

} // namespace torvane
