#pragma once

#include <QPlainTextEdit>

namespace torvane {

// The receptionist's reply: one to three lines high as the text grows. Enter (main or keypad)
// with Control or Meta held asks to send (Cmd on macOS arrives as Control); Enter alone starts
// a new line.
class ReceptionReplyField : public QPlainTextEdit {
    Q_OBJECT
public:
    explicit ReceptionReplyField(QWidget* parent = nullptr);

    static constexpr int kMaxLines = 3;

signals:
    void sendRequested();

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    void fitHeight();
};

} // namespace torvane
