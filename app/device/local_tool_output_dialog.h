#pragma once

#include <QDialog>
#include <QPointer>
#include <QTimer>

class QLabel;
class QPlainTextEdit;
class QPushButton;

namespace torvane {

class LocalCommandRun;

// The live output of an approved request: both streams in the order they came, then the exit
// code in the title ("本机执行中…", "本机执行完成（退出码 N）"). It only watches the run: "关闭"
// at any time closes the dialog and leaves the command running and reporting. It shows at most
// the last kMaxShownChars of output (with a note that earlier output is cut; the server still
// gets all of it) and redraws at most every kRedrawMs, drawing at most kMaxCharsPerRedraw at a
// time (a flood is drawn in slices, each its own event-loop step). A line longer than kMaxShownLine
// is shown broken into lines of that length: one long line would be laid out again, whole, at every
// redraw. Deletes itself when closed.
class LocalToolOutputDialog : public QDialog {
    Q_OBJECT
public:
    explicit LocalToolOutputDialog(LocalCommandRun* run, QWidget* parent = nullptr);

    QString shownTitle() const;
    QString shownOutput() const;
    bool isOutputCut() const { return cut_; }
    QPlainTextEdit* outputBox() const { return output_; }
    QPushButton* closeButton() const { return close_; }

    static constexpr qsizetype kMaxShownChars = 512 * 1024; // 1 MiB of UTF-16 text
    static constexpr int kRedrawMs = 50;
    static constexpr qsizetype kMaxCharsPerRedraw = 16 * 1024;
    static constexpr qsizetype kMaxShownLine = 2000;

private:
    void append(const QString& text);
    void flush();
    void onFinished(int exitCode);

    QPointer<LocalCommandRun> run_;
    QLabel* title_;
    QLabel* cutNote_;
    QPlainTextEdit* output_;
    QPushButton* close_;
    QString pending_;          // output not drawn yet
    qsizetype shown_ = 0;      // characters in the box
    qsizetype lineLength_ = 0; // of the last line shown or pending
    bool cut_ = false;
    QTimer redraw_;
};

} // namespace torvane
