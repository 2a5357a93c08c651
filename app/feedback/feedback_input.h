#pragma once

#include <QPlainTextEdit>

namespace torvane {

// The feedback chat's input: one to four lines, growing with its text. The main Enter key
// (not a repeat) asks to send and never breaks the line; Shift+Enter puts a line break in
// place of the selection, or at the caret, and the caret after it. Other keys, the keypad's
// Enter included, go to the field as usual.
class FeedbackInput : public QPlainTextEdit {
    Q_OBJECT
public:
    explicit FeedbackInput(QWidget* parent = nullptr);

    static constexpr int kMaxLines = 4;

signals:
    void sendRequested();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void fitHeight();
};

} // namespace torvane
