#pragma once

#include <QList>
#include <QPointer>
#include <QWidget>

class QStackedLayout;

namespace torvane {

// The application's single stack of screens. The top screen shows; `replaceTop` swaps it for a
// new one (logout, switching accounts, leaving the login screen); `push` opens a screen over it.
class Navigator : public QWidget {
    Q_OBJECT
public:
    explicit Navigator(QWidget* parent = nullptr);

    void push(QWidget* screen);
    void replaceTop(QWidget* screen);
    void pop();
    QWidget* top() const;
    int depth() const { return static_cast<int>(screens_.size()); }
    QWidget* at(int index) const { return screens_.value(index); }

    // The navigator that application-wide code (session, open-file handler) may use; null
    // until start-up has run and the application frame shows.
    static Navigator* application();
    static void setApplication(Navigator* navigator);

signals:
    void topChanged(QWidget* screen);

private:
    QStackedLayout* layout_;
    QList<QPointer<QWidget>> screens_;
};

} // namespace torvane
