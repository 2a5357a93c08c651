#pragma once

#include <QDialog>
#include <QPointer>

class QPlainTextEdit;
class QPushButton;

namespace torvane {

class WorkbenchScreenState;

// "语音转文字": the transcript of a voice message, selectable and scrollable, with "复制" (the
// dialog stays open) and "关闭". Opened with open(); it deletes itself when closed.
class VoiceTranscriptDialog : public QDialog {
    Q_OBJECT
public:
    VoiceTranscriptDialog(WorkbenchScreenState& state, QString text, QWidget* parent = nullptr);

    QPlainTextEdit* textView() const { return view_; }
    QPushButton* copyButton() const { return copy_; }
    QPushButton* closeButton() const { return close_; }

private:
    QPointer<WorkbenchScreenState> state_;
    QString text_;
    QPlainTextEdit* view_;
    QPushButton* copy_;
    QPushButton* close_;
};

} // namespace torvane
