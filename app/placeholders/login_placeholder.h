#pragma once

#include <QPointer>
#include <QWidget>

class QLabel;
class QLineEdit;
class QPushButton;

namespace torvane {

class AppState;

// Stands in for the login screen: a plain form that applies the server address and signs in.
class LoginPlaceholder : public QWidget {
    Q_OBJECT
public:
    explicit LoginPlaceholder(AppState& state, QWidget* parent = nullptr);

private:
    void submit();

    AppState& state_;
    QLineEdit* server_;
    QLineEdit* tenant_;
    QLineEdit* username_;
    QLineEdit* password_;
    QLabel* error_;
    QPushButton* button_;
};

} // namespace torvane
