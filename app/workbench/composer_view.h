#pragma once

#include "workbench/workbench_types.h"

#include <QWidget>

class QPlainTextEdit;
class QPushButton;
class QToolButton;

namespace torvane {

class WorkbenchScreenState;

// The input under the message list: a multi-line field (Enter sends, Shift+Enter breaks the
// line) and the send button, which turns into a stop button while a reply of a digital
// employee or a group streams. The text lives in the model; the field mirrors it.
class ComposerView : public QWidget {
    Q_OBJECT
public:
    explicit ComposerView(WorkbenchScreenState& state, QWidget* parent = nullptr);

    void refresh(const WorkbenchChanges& changes);
    QPlainTextEdit* field() const { return field_; }
    QPushButton* sendButton() const { return send_; }
    QToolButton* stopButton() const { return stop_; }
    // The field's hint for the open conversation.
    QString hint() const;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void sendNow();
    void sync();
    // One to four lines high, growing with the text; then it scrolls.
    void fitHeight();

    WorkbenchScreenState& state_;
    QPlainTextEdit* field_;
    QPushButton* send_;
    QToolButton* stop_;
};

} // namespace torvane
