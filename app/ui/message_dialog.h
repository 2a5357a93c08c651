#pragma once

#include "ui/controls.h"

#include <QDialog>
#include <QString>

class QHBoxLayout;
class QKeyEvent;
class QLabel;
class QPushButton;

namespace torvane {

// A question or a notice in the application's look, in place of the platform's message box: a
// bold title, the text below it wrapped at a width that keeps a sentence or two to a few lines,
// and the shared buttons at the bottom right. Title and text are shown as plain text (outside
// text is never read as markup). Opened with open() (window-modal over its parent); reports
// through `finished`, `accepted` and `rejected`; deletes itself once closed. Escape and closing
// the window reject; Return and Enter press the button with the focus, as Space does.
class MessageDialog : public QDialog {
    Q_OBJECT
public:
    MessageDialog(const QString& title, const QString& text, QWidget* parent);

    // Adds a button after those added before; pressing it closes the dialog with `result`.
    QPushButton* addButton(const QString& text, controls::ButtonLook look,
                           QDialog::DialogCode result);

    QLabel* textLabel() const { return text_; }

    // The width the text wraps at.
    static constexpr int kTextWidth = 380;

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    QLabel* text_;
    QHBoxLayout* buttons_;
};

// What a confirmation asks and the words of its two answers.
struct Confirmation {
    QString title;
    QString text;
    QString no;
    QString yes;
    controls::ButtonLook yesLook = controls::ButtonLook::primary;
};

// Opens `dialog` window-modal over its parent's window, which it dims while it shows, with an
// edge of its own: without a window manager's frame it would blend into what is behind it.
void openOverWindow(QDialog* dialog);

// A confirmation over `parent`, opened: the no button first, then the yes button, which alone
// accepts. The no button holds the focus, shown, so that Enter does not confirm by accident.
MessageDialog* confirm(const Confirmation& confirmation, QWidget* parent);

} // namespace torvane
