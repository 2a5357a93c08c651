/*
 * A small dialog: a bold title, an optional wrapped text and a row of buttons, each of which
 * closes the dialog with its own result. addButton puts buttons right of a stretch in the order of
 * the calls. openOverWindow adds a border, dims the window behind and opens it window-modal.
 * confirm builds a two-button question from a Confirmation and puts the focus on its "no" button.
 */
#include "ui/message_dialog.h"

#include "ui/outside_click_cover.h"
#include "ui/theme.h"

#include <QAbstractButton>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace torvane {

MessageDialog::MessageDialog(const QString& title, const QString& text, QWidget* parent)
    : QDialog(parent)
    , text_(new QLabel(text))
    , buttons_(new QHBoxLayout) {
    // The dialog deletes itself once closed, so a caller must not use its pointer after it
    // finishes.
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle(title);
    // The window's own ground: a dialog takes the application's grey page colour otherwise.
    theme::setFill(this, theme::white);

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(24, 22, 24, 18);
    column->setSpacing(10);
    // Fixed size: the dialog takes its layout's size hint, set by the fixed text width and the
    // buttons.
    column->setSizeConstraint(QLayout::SetFixedSize);

    auto* heading = new QLabel(title);
    heading->setObjectName(QStringLiteral("messageTitle"));
    heading->setTextFormat(Qt::PlainText);
    heading->setWordWrap(true);
    heading->setFont(theme::font(16, QFont::Bold));
    // A fixed width fixes where the title wraps, so its height follows its length.
    heading->setFixedWidth(kTextWidth);
    theme::setTextColor(heading, theme::textPrimary);
    column->addWidget(heading);

    text_->setObjectName(QStringLiteral("messageText"));
    text_->setTextFormat(Qt::PlainText);
    text_->setWordWrap(true);
    text_->setFont(theme::font(14));
    text_->setFixedWidth(kTextWidth);
    // Mouse selection lets the message be copied.
    text_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    theme::setTextColor(text_, theme::textSecondary);
    // An empty text hides the label, so no blank gap sits under the title.
    text_->setVisible(!text.isEmpty());
    column->addWidget(text_);

    column->addSpacing(8);
    buttons_->setSpacing(10);
    // The stretch comes first, so every button added later sits at the right.
    buttons_->addStretch();
    column->addLayout(buttons_);
}

QPushButton* MessageDialog::addButton(const QString& text, controls::ButtonLook look,
                                      QDialog::DialogCode result) {
    QPushButton* button = controls::button(text, look, this);
    buttons_->addWidget(button);
    // Each button ends the dialog with its own code, which reaches whoever listens to the dialog's
    // finished signal.
    connect(button, &QPushButton::clicked, this, [this, result] { done(result); });
    return button;
}

void MessageDialog::keyPressEvent(QKeyEvent* event) {
    // The buttons are no default buttons: Return would do nothing.
    const bool enter = event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
    // Return or Enter with no modifier but the keypad's clicks the focused button, animateClick
    // showing it pressed. Any other key, or focus on something other than a button, goes to
    // QDialog, where Escape rejects.
    if (enter && (event->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier) {
        if (auto* button = qobject_cast<QAbstractButton*>(focusWidget())) {
            button->animateClick();
            return;
        }
    }
    QDialog::keyPressEvent(event);
}

void openOverWindow(QDialog* dialog) {
    dialog->setStyleSheet(
        dialog->styleSheet() +
        theme::styleSheet(QStringLiteral("QDialog { border: 1px solid %1; }"), {theme::divider}));
    dimWindowBehind(dialog);
    dialog->open();
}

MessageDialog* confirm(const Confirmation& confirmation, QWidget* parent) {
    auto* dialog = new MessageDialog(confirmation.title, confirmation.text, parent);
    QPushButton* no =
        dialog->addButton(confirmation.no, controls::ButtonLook::secondary, QDialog::Rejected);
    no->setObjectName(QStringLiteral("confirmNo"));
    QPushButton* yes = dialog->addButton(confirmation.yes, confirmation.yesLook, QDialog::Accepted);
    yes->setObjectName(QStringLiteral("confirmYes"));
    openOverWindow(dialog);
    // Shown as if the keyboard had put it there: it is where Return and Space act.
    dialog->setAttribute(Qt::WA_KeyboardFocusChange);
    // The focus starts on "no", so a quick Return rejects rather than carrying out the action.
    no->setFocus(Qt::TabFocusReason);
    return dialog;
}

} // namespace torvane
