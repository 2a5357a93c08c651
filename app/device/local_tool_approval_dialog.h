#pragma once

#include "api/local_tool.h"

#include <QDialog>
#include <QPointer>
#include <QRect>

class QLabel;
class QPlainTextEdit;
class QPushButton;

namespace torvane {

// "本机执行请求": asks the user whether a request of the server may run on this computer.
// Everything of the request shows as plain text, the command whole (a box as high as the lines
// it wraps to, as far as the window allows, scrolling past that; controls made visible); a
// "clean_disk" request shows what the built-in clean-up does instead of the server's command, which
// does not run. There is no default button and the focus starts on "拒绝", so that Enter typed for
// the composer approves nothing. Every way of closing it that is not "执行" (Escape, the window's
// close button) refuses. Emits at most one of `approved` or `refused` (none when dismissed),
// then deletes itself. It stays centred over its window, and inside it, as either changes size.
class LocalToolApprovalDialog : public QDialog {
    Q_OBJECT
public:
    explicit LocalToolApprovalDialog(LocalToolInvoke invoke, QWidget* parent = nullptr);

    const LocalToolInvoke& invoke() const { return invoke_; }
    QLabel* titleLabel() const { return title_; }
    QLabel* rationaleLabel() const { return rationale_; }   // null without a rationale
    QPlainTextEdit* commandBox() const { return command_; } // null without a command
    QPushButton* refuseButton() const { return refuse_; }
    QPushButton* runButton() const { return run_; }

    void done(int result) override;
    // Closes it without an answer: the session that got the request has ended.
    void dismiss();

signals:
    void approved(const torvane::LocalToolInvoke& invoke);
    void refused(const torvane::LocalToolInvoke& invoke);

protected:
    void showEvent(QShowEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // Where the dialog may be: the window it belongs to, on its screen, less a margin.
    QRect allowedArea() const;
    // The command box as high as the lines the command wraps to, up to the room the area
    // leaves; past that it scrolls.
    void fitCommand();
    // Centred over the window, its top at the area's top when it is taller than the area.
    void placeOverWindow();

    LocalToolInvoke invoke_;
    QPointer<QWidget> host_; // the window it belongs to
    QLabel* title_;
    QLabel* rationale_ = nullptr;
    QPlainTextEdit* command_ = nullptr;
    QPushButton* refuse_;
    QPushButton* run_;
    bool answered_ = false;
    bool fitting_ = false;
};

} // namespace torvane
