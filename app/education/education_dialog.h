#pragma once

#include "education/education_context.h"
#include "ui/controls.h"

#include <QDialog>

class QHBoxLayout;
class QLabel;
class QPushButton;
class QScrollArea;
class QVBoxLayout;

namespace torvane {

// The frame of the education dialogs: a title, a content column and a row of actions. Modal,
// opened with open(), deleted when closed. Its context is the one it was opened with, with
// itself as the host of the dialogs it opens.
class EducationDialog : public QDialog {
    Q_OBJECT
public:
    EducationDialog(const QString& title, EducationContext context, QWidget* parent);

    const EducationContext& context() const { return context_; }
    QVBoxLayout* content() const { return content_; }
    QLabel* titleLabel() const { return title_; }
    // An action button at the right end of the action row.
    // An action of the row at the bottom; the one the dialog leads to is primary.
    QPushButton* addAction(const QString& text, const QString& objectName,
                           controls::ButtonLook look = controls::ButtonLook::secondary);
    // Puts `body` into the content column inside a frameless scroll area `height` px high.
    QScrollArea* addScrollingBody(QWidget* body, int height);
    // Loads exercise `exerciseId` and opens it alone over this dialog, titled `title`; nothing
    // opens when it cannot be loaded or this dialog is gone first. `purpose` names the work in
    // the log.
    void redoExercise(qint64 exerciseId, const QString& title, const char* purpose);
    // Shows a message through the context (the workbench's message bar).
    void message(const QString& text) const { context_.message(text); }

    // The widget dialogs open over: the context's host, else the active window.
    static QWidget* hostOf(const EducationContext& context);

protected:
    void showEvent(QShowEvent* event) override;

private:
    EducationContext context_;
    QLabel* title_;
    QVBoxLayout* content_;
    QHBoxLayout* actions_;
};

// Places `dialog`, when it shows, whole inside the application window it opens over, below
// that window's top bar (whose title and controls stay in sight), centred there and shrunk to
// fit. A dialog stacked over another dialog is placed in the same window, at least as large
// as the one below (within its own maximum) so that it reads as the one in front. From then on
// it follows the window: placed again, from the size it first had, when the window is resized
// or moved.
void placeInWindow(QDialog* dialog);

} // namespace torvane
